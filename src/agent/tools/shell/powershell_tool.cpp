/*
 * Checks one PowerShell command, runs it in the foreground and turns the outcome into a JSON
 * record. The checks go from the background flag and the workspace root through the command text
 * to the executable and the working folder; the first that fails ends the call, and the command is
 * not started before all have passed. Refusals and finished runs share one JSON builder, and the
 * executable's path is in the record only once it has been found.
 */
#include "agent/tools/shell/powershell_tool.h"

#include <glib.h>

#include "agent/tools/files/workspace_paths.h"
#include "agent/tools/shell/shell_result.h"
#include "agent/tools/shell/shell_screening.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "base/text.h"
#include "workspace/containment.h"

namespace mendrel::agent::tools {
namespace {

constexpr long kMaxCommandCharacters = 2000;

// Present and boolean: its value; absent: none; anything else fails.
Result<std::optional<bool>> read_bool_argument(const Json& input, std::string_view key) {
  if (!has_member(input, key)) return std::nullopt;
  const Json& value = input.at(key);
  if (!value.is_boolean()) return fail("PowerShell run_in_background must be a boolean.");
  return value.get<bool>();
}

// The snake-case key wins: when it holds false, runInBackground is not even looked at. With
// neither key the command counts as foreground.
Result<bool> read_background_flag(const Json& input) {
  auto first = read_bool_argument(input, "run_in_background");
  if (!first) return fail(first.error());
  if (first->has_value()) return **first;
  auto second = read_bool_argument(input, "runInBackground");
  if (!second) return fail(second.error());
  return second->value_or(false);
}

std::optional<std::filesystem::path> find_powershell_executable() {
  if (auto found = find_executable_in_path("pwsh")) return found;
  return find_executable_in_path("powershell");
}

Json powershell_result_json(const ShellToolResult& result,
                            const std::optional<std::string>& powershell_path,
                            bool run_in_background) {
  Json json = shell_result_json(result);
  json["backgroundTaskId"] = nullptr;
  json["backgroundedByUser"] = false;
  json["noOutputExpected"] = no_output_expected(result);
  json["runInBackground"] = run_in_background;
  json["sandboxStatus"] = {
      {"enabled", false}, {"filesystem", "workspace-write"}, {"network", "not-enforced"}};
  if (powershell_path) json["powershellPath"] = *powershell_path;
  return json;
}

}  // namespace

Result<std::filesystem::path> resolve_powershell_cwd(const std::filesystem::path& root,
                                                     const std::optional<std::string>& cwd) {
  // The root is made canonical first, since the containment check at the end compares it with a
  // canonical folder.
  auto canonical_root = canonicalize_path(root);
  if (!canonical_root) return canonical_root;
  const std::string given = text::trim_whitespace(cwd.value_or(std::string()));
  const auto candidate = given.empty() ? *canonical_root : candidate_path(*canonical_root, given);
  std::error_code error;
  if (!std::filesystem::exists(candidate, error)) {
    return fail("PowerShell cwd does not exist inside the active workspace.");
  }
  // Links and ".." are resolved before the containment check, so a link in the workspace that
  // leads elsewhere is judged by its target.
  auto folder = canonicalize_path(candidate);
  if (!folder) return folder;
  if (!std::filesystem::is_directory(*folder, error)) {
    return fail("PowerShell cwd must be a directory.");
  }
  if (!workspace::path_is_within(*canonical_root, *folder)) {
    return fail("PowerShell cwd is outside the active workspace root.");
  }
  return folder;
}

Result<Json> powershell_tool(const Json& input, const ToolContext& context) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command =
      text::trim_whitespace(optional_text(input, "command").value_or(std::string()));
  // Read before the first refusal, because every record reports the flag.
  auto background = read_background_flag(input);
  if (!background) return fail(background.error());

  auto root = shell_workspace_root(
      context, {"PowerShell commands are only available in filesystem workspaces.",
                "No active workspace root is available for PowerShell execution."});
  if (!root) return powershell_result_json(root.error(), std::nullopt, *background);
  const std::string root_text = path_to_string(*root);
  const auto refuse = [&](std::string error,
                          std::optional<std::string> powershell_path = std::nullopt) {
    return powershell_result_json(shell_refusal(root_text, std::move(error), root_text),
                                  powershell_path, *background);
  };

  // A valid request for background work is refused, not failed, so the caller gets a record with
  // runInBackground set to true.
  if (*background) {
    return refuse("PowerShell background execution is not supported in Mendrel Agent.");
  }
  if (command.empty()) return refuse("PowerShell command cannot be empty.");
  // Counts characters, not bytes: 2,000 two-byte letters take 4,000 bytes and still pass.
  if (g_utf8_strlen(command.data(), static_cast<gssize>(command.size())) > kMaxCommandCharacters) {
    return refuse("PowerShell command cannot exceed " + std::to_string(kMaxCommandCharacters) +
                  " characters.");
  }
  // The screening sees the trimmed text, the same string that is later handed to the executable.
  if (auto refusal = screen_powershell_command(command, root_text)) return refuse(*refusal);
  const auto executable = find_powershell_executable();
  if (!executable) {
    return refuse("PowerShell executable not found (expected `pwsh` or `powershell` in PATH).");
  }
  const std::string executable_text = path_to_string(*executable);
  auto folder = resolve_powershell_cwd(*root, optional_text(input, "cwd"));
  if (!folder) return refuse(folder.error(), executable_text);

  // A missing or unusable timeout becomes the default of 10,000 ms.
  const auto timeout = read_timeout_argument(input, "timeout").value_or(kDefaultShellTimeoutMs);
  // The command travels as one argument with no shell in between, so it needs no quoting. Nobody
  // could answer a prompt, hence -NonInteractive.
  auto run = run_process_with_timeout(
      *executable, {"-NoProfile", "-NonInteractive", "-Command", command}, *folder, timeout);
  auto result = shell_run_result(run, path_to_string(*folder), root_text, "Command", timeout);
  // Covers the checks as well as the run, since the clock started on entry.
  result.duration_ms = elapsed_ms(start);
  return powershell_result_json(result, executable_text, false);
}

}  // namespace mendrel::agent::tools
