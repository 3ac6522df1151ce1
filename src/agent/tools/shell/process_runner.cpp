/*
 * Puts the shell tools' limits around the shared child runner and reads what a tool needs before a
 * run: its time limit and its program. A run fills in one command description, hands it to the
 * child runner and converts the two captured streams to text, each with its own truncation notice.
 * The functions share no state; the PATH lookup reads the environment at each call.
 */
#include "agent/tools/shell/process_runner.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/child_process.h"
#include "base/json_reader.h"
#include "base/paths.h"

namespace mendrel::agent::tools {
namespace {

std::string stream_text(const base::ChildOutput& output) {
  std::string text = json::utf8_lossy(output.bytes);
  if (output.truncated) {
    text += "\n\n[output truncated - exceeded " + std::to_string(kMaxShellOutputBytes) + " bytes]";
  }
  return text;
}

// The whole text as a decimal number: an optional sign, digits, fraction and exponent.
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars takes no leading plus, so it is removed here; the check after that keeps "+-5" from
  // being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping short of the end counts as a failure: "10s" gives none, not 10.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<ProcessRunOutput> run_process_with_timeout(const std::filesystem::path& program,
                                                  std::vector<std::string> arguments,
                                                  const std::filesystem::path& working_folder,
                                                  std::uint64_t timeout_ms,
                                                  EnvironmentOverrides environment,
                                                  EnvironmentBase base) {
  base::ChildCommand command;
  command.program = program.string();
  command.arguments = std::move(arguments);
  command.working_folder = working_folder;
  // The milliseconds count is signed, so a larger unsigned value would turn negative without the
  // cap.
  command.time_limit = std::chrono::milliseconds(std::min<std::uint64_t>(timeout_ms, INT64_MAX));
  command.max_output_bytes = kMaxShellOutputBytes;
  command.inherit_environment = base == EnvironmentBase::inherited;
  command.environment = std::move(environment);
  auto run = base::run_child(command);
  if (!run) return fail(io_error_text(run.error().error_number));
  return ProcessRunOutput{
      .stdout_text = stream_text(run->standard_output),
      .stderr_text = stream_text(run->standard_error),
      .exit_code = run->exit_code,
      .timed_out = run->timed_out,
      .output_truncated = run->standard_output.truncated || run->standard_error.truncated,
  };
}

std::optional<std::uint64_t> read_timeout_argument(const Json& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  const auto found = input.find(key);
  if (found == input.end()) return std::nullopt;
  std::optional<double> value;
  if (found->is_number()) value = found->get<double>();
  if (found->is_string()) value = parse_decimal(found->get_ref<const std::string&>());
  // from_chars accepts "inf" and "nan", so a string can bring in a value that is not finite.
  if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
  // The cap is applied while the value is still a double, because converting one too large for the
  // integer is undefined. 1500.9 gives 1500, and 1e30 gives 120000.
  return static_cast<std::uint64_t>(
      std::min(std::floor(*value), static_cast<double>(kMaxShellTimeoutMs)));
}

std::optional<std::filesystem::path> find_executable_in_path(
    std::string_view name, const std::function<bool(const std::filesystem::path&)>& usable) {
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return std::nullopt;
  std::string_view folders(search_path);
  while (true) {
    const auto colon = folders.find(':');
    // With no colon left, substr takes the whole rest as the last entry. "/a::/b" is tried as /a,
    // the current folder, then /b.
    const std::string_view folder = folders.substr(0, colon);
    const std::filesystem::path candidate =
        std::filesystem::path(folder.empty() ? "." : folder) / name;
    std::error_code error;
    // A folder can pass the X_OK test too, hence the check for a regular file.
    if (std::filesystem::is_regular_file(candidate, error) &&
        ::access(candidate.c_str(), X_OK) == 0 && (!usable || usable(candidate))) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace mendrel::agent::tools
