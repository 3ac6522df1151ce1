// How the shell tools run a program: the shared child runner with the tools' output
// limit and notice, the time limit read from a tool argument, and the PATH lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

inline constexpr std::size_t kMaxShellOutputBytes = 16384;
inline constexpr std::uint64_t kDefaultShellTimeoutMs = 10000;
inline constexpr std::uint64_t kMaxShellTimeoutMs = 120000;

struct ProcessRunOutput {
  // UTF-8 (invalid bytes as U+FFFD), at most 16,384 bytes of the stream, then the
  // truncation notice when more arrived.
  std::string stdout_text;
  std::string stderr_text;
  // None when the child was ended by a signal (the kill after a time-out among them).
  std::optional<int> exit_code;
  bool timed_out = false;
  bool output_truncated = false;
};

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

enum class EnvironmentBase { inherited, empty };

// Runs the program (no shell, null standard input, its own process group, killed with
// its group at the time limit) with the overrides over the application's environment
// (minus its secrets) or over none. Fails with the system's words when it cannot start.
Result<ProcessRunOutput> run_process_with_timeout(
    const std::filesystem::path& program, std::vector<std::string> arguments,
    const std::filesystem::path& working_folder, std::uint64_t timeout_ms,
    EnvironmentOverrides environment = {}, EnvironmentBase base = EnvironmentBase::inherited);

// A positive finite number, or a string holding one, floored and capped at 120,000 ms.
std::optional<std::uint64_t> read_timeout_argument(const Json& input, std::string_view key);

// The first regular, executable file of that name in the folders of PATH (an empty
// entry is the current folder) that `usable` accepts.
std::optional<std::filesystem::path> find_executable_in_path(
    std::string_view name,
    const std::function<bool(const std::filesystem::path&)>& usable = nullptr);

}  // namespace mendrel::agent::tools
