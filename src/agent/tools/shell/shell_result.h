// What the three shell tools share: the record each answers, refusals included,
// and the workspace they require (a disk workspace with a root that resolves).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/shell/process_runner.h"
#include "agent/tools/tool_call.h"

namespace mendrel::agent::tools {

struct ShellToolResult {
  std::uint64_t duration_ms = 0;
  std::string cwd;
  std::string stdout_text;
  std::string stderr_text;
  std::optional<std::string> error;
  std::optional<std::string> workspace_root_path;
  std::optional<int> exit_code;
  bool blocked = false;
  bool ok = false;
  bool output_truncated = false;
  bool timed_out = false;  // also reported as "interrupted"
};

// The members every shell tool writes: blocked, cwd, durationMs, error (when set),
// exitCode, interrupted, ok, outputTruncated, stderr, stdout, timedOut and
// workspaceRootPath (when set).
Json shell_result_json(const ShellToolResult& result);
// Whether both streams are blank.
bool no_output_expected(const ShellToolResult& result);

// A refusal before anything ran.
ShellToolResult shell_refusal(std::string cwd, std::string error,
                              std::optional<std::string> workspace_root_path);

// The record of a run in `cwd`: a failed start as its error, a time-out with the note
// "{label} exceeded timeout of {ms} ms" after the standard error.
ShellToolResult shell_run_result(const Result<ProcessRunOutput>& run, std::string cwd,
                                 std::string workspace_root_path, std::string_view label,
                                 std::uint64_t timeout_ms);

// Whole milliseconds since `start`.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start);

// The refusals of a shell tool outside a usable disk workspace.
struct ShellWorkspaceMessages {
  std::string_view not_filesystem;
  std::string_view no_root;
};
// The canonical root of the context's disk workspace, or the refusal to answer.
std::expected<std::filesystem::path, ShellToolResult> shell_workspace_root(
    const ToolContext& context, const ShellWorkspaceMessages& messages);

}  // namespace mendrel::agent::tools
