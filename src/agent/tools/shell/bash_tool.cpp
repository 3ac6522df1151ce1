/*
 * Answers a bash call with a refusal record and starts no process: the workspace check picks the
 * message, then the shared JSON form gets the bash fields.
 */
#include "agent/tools/shell/bash_tool.h"

#include "agent/tools/shell/shell_result.h"
#include "base/paths.h"

namespace mendrel::agent::tools {

Result<Json> run_bash_command_tool(const Json&, const ToolContext& context) {
  auto root =
      shell_workspace_root(context, {"Bash commands are only available in filesystem workspaces.",
                                     "No active workspace root is available for bash execution."});
  // Without a root, the error is already a complete result record, so both branches go through the
  // same conversion below.
  const ShellToolResult result =
      root ? shell_refusal(path_to_string(*root),
                           "Bash sandbox is unavailable on this platform, so the command was "
                           "not executed.",
                           path_to_string(*root))
           : root.error();
  Json json = shell_result_json(result);
  json["noOutputExpected"] = true;
  json["sandboxStatus"] = {
      {"enabled", false}, {"filesystem", "workspace-write"}, {"network", "blocked"}};
  return json;
}

}  // namespace mendrel::agent::tools
