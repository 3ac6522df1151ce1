/*
 * Compares the whole JSON reply of the `run_bash_command` tool for six pairs of context and input,
 * so an added, dropped or renamed field fails the test just as a wrong message does. Each pair
 * ends in a refusal, and the message depends on the workspace context, not on the command.
 */
#include <gtest/gtest.h>

#include "agent/tool_fixture.h"

namespace mendrel::agent::tools {
namespace {

using BashTool = testing::ToolTest;

TEST_F(BashTool, RefusesEveryCommandWithTheReason) {
  const std::string gone = (root / "gone").string();
  struct Case {
    ToolContext context;
    Json input;
    std::string error;
    std::string cwd;
    std::optional<std::string> workspace_root_path;
  };
  // The second row has no command and still gets the same text as `ls`. In the last row the root
  // does not exist, yet `cwd` and the root path repeat it as given.
  const std::vector<Case> cases = {
      {disk(),
       {{"command", "ls"}},
       "Bash sandbox is unavailable on this platform, so the command was not executed.",
       root.string(),
       root.string()},
      {disk(), Json::object(),
       "Bash sandbox is unavailable on this platform, so the command was not executed.",
       root.string(), root.string()},
      {database(),
       {{"command", "ls"}},
       "Bash commands are only available in filesystem workspaces.",
       "No filesystem workspace",
       "mendrel-db://root/w1"},
      {{},
       {{"command", "ls"}},
       "Bash commands are only available in filesystem workspaces.",
       "No filesystem workspace",
       std::nullopt},
      {{"filesystem", std::nullopt, std::nullopt},
       {{"command", "ls"}},
       "No active workspace root is available for bash execution.",
       "No active workspace",
       std::nullopt},
      {{"filesystem", gone, std::nullopt},
       {{"command", "ls"}},
       "No such file or directory (os error 2)",
       gone,
       gone},
  };
  for (const auto& test : cases) {
    Json expected{
        {"blocked", true},
        {"cwd", test.cwd},
        {"durationMs", 0},
        {"error", test.error},
        {"exitCode", nullptr},
        {"interrupted", false},
        {"noOutputExpected", true},
        {"ok", false},
        {"outputTruncated", false},
        {"sandboxStatus",
         {{"enabled", false}, {"filesystem", "workspace-write"}, {"network", "blocked"}}},
        {"stderr", ""},
        {"stdout", ""},
        {"timedOut", false},
    };
    // Without a root the key is absent, not null, and a null here would make the comparison fail.
    if (test.workspace_root_path) expected["workspaceRootPath"] = *test.workspace_root_path;
    EXPECT_EQ(ok("run_bash_command", test.input, test.context), expected) << test.error;
  }
}

}  // namespace
}  // namespace mendrel::agent::tools
