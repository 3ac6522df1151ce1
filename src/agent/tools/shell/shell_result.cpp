/*
 * Folds the outcome of a shell command into one record and turns that record into JSON. The
 * workspace check gives either a usable root or a finished refusal, so a tool can answer with the
 * refusal as it stands. No function here stores a duration: duration_ms stays 0 until the code
 * that timed the run sets it.
 */
#include "agent/tools/shell/shell_result.h"

#include "agent/tools/files/workspace_paths.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "base/text.h"

namespace mendrel::agent::tools {

Json shell_result_json(const ShellToolResult& result) {
  Json json{
      {"blocked", result.blocked},
      {"cwd", result.cwd},
      {"durationMs", result.duration_ms},
      {"exitCode", result.exit_code ? Json(*result.exit_code) : Json(nullptr)},
      {"interrupted", result.timed_out},
      {"ok", result.ok},
      {"outputTruncated", result.output_truncated},
      {"stderr", result.stderr_text},
      {"stdout", result.stdout_text},
      {"timedOut", result.timed_out},
  };
  // An unset error or root leaves its key out altogether, while an unset exit code is written as
  // null.
  if (result.error) json["error"] = *result.error;
  if (result.workspace_root_path) json["workspaceRootPath"] = *result.workspace_root_path;
  return json;
}

bool no_output_expected(const ShellToolResult& result) {
  return text::trim_whitespace(result.stdout_text).empty() &&
         text::trim_whitespace(result.stderr_text).empty();
}

ShellToolResult shell_refusal(std::string cwd, std::string error,
                              std::optional<std::string> workspace_root_path) {
  ShellToolResult result;
  result.blocked = true;
  result.cwd = std::move(cwd);
  result.error = std::move(error);
  result.workspace_root_path = std::move(workspace_root_path);
  return result;
}

ShellToolResult shell_run_result(const Result<ProcessRunOutput>& run, std::string cwd,
                                 std::string workspace_root_path, std::string_view label,
                                 std::uint64_t timeout_ms) {
  ShellToolResult result;
  result.cwd = std::move(cwd);
  result.workspace_root_path = std::move(workspace_root_path);
  // A failed start leaves the exit code unset and both ok and blocked false; a refusal differs
  // from it by blocked being true.
  if (!run) {
    result.stderr_text = run.error();
    result.error = run.error();
    return result;
  }
  result.stdout_text = run->stdout_text;
  result.stderr_text = run->timed_out ? format_timeout_message(run->stderr_text, label, timeout_ms)
                                      : run->stderr_text;
  result.exit_code = run->exit_code;
  result.timed_out = run->timed_out;
  result.output_truncated = run->output_truncated;
  // A run that timed out is not ok even when its exit code is 0.
  result.ok = run->exit_code == 0 && !run->timed_out;
  return result;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  // The cast drops the fraction, so 1.9 ms counts as 1.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
}

std::expected<std::filesystem::path, ShellToolResult> shell_workspace_root(
    const ToolContext& context, const ShellWorkspaceMessages& messages) {
  const std::string root_text =
      text::trim_whitespace(context.workspace_root_path.value_or(std::string()));
  // A root of white space only counts as no root.
  const std::optional<std::string> given_root =
      root_text.empty() ? std::nullopt : std::optional(root_text);
  // The kind is tested before the root, so a database workspace without a root gets the
  // not_filesystem message, not no_root.
  if (workspace_kind(context) != WorkspaceKind::kFilesystem) {
    return std::unexpected(
        shell_refusal("No filesystem workspace", std::string(messages.not_filesystem), given_root));
  }
  if (!given_root) {
    return std::unexpected(
        shell_refusal("No active workspace", std::string(messages.no_root), std::nullopt));
  }
  auto root = filesystem_tool_root(context);
  // With no resolved path to report, the trimmed text of the context stands in as cwd.
  if (!root) return std::unexpected(shell_refusal(root_text, root.error(), root_text));
  return *root;
}

}  // namespace mendrel::agent::tools
