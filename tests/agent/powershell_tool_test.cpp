/*
 * Runs the PowerShell tool against a shell script named `pwsh`, so that screening, launch and
 * reporting can be tested without PowerShell. The script leaves its arguments and folder in files,
 * which show what was launched, or by their absence that nothing was. The order of checks matters
 * for the expected messages: first the workspace, then the command, then the search for the
 * executable and last the `cwd`. A refusal is an ordinary tool result with `blocked` set, not a
 * failed call.
 */
#include <gtest/gtest.h>

#include "agent/tool_fixture.h"
#include "support/scoped_env.h"

namespace mendrel::agent::tools {
namespace {

// A stand-in `pwsh` on PATH that records its arguments and folder and acts on words
// in its command.
class PowerShellTool : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Both folders lie beside the workspace root, so they do not show up among its files.
    bin = root.parent_path() / "bin";
    record = root.parent_path() / "record";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(record);
    // The tool passes three switches before the command, so `$4` is the command. The patterns are
    // tried from the top, and a command without any of the words is echoed back.
    std::ofstream(bin / "pwsh") << "#!/bin/sh\n"
                                   "printf '%s\\n' \"$@\" > \"$PWSH_RECORD/argv\"\n"
                                   "pwd > \"$PWSH_RECORD/cwd\"\n"
                                   "case \"$4\" in\n"
                                   "  *quiet*) ;;\n"
                                   "  *fail*) echo oops >&2; exit 1 ;;\n"
                                   "  *slow*) sleep 30 ;;\n"
                                   "  *) echo \"ran $4\" ;;\n"
                                   "esac\n";
    std::filesystem::permissions(bin / "pwsh", std::filesystem::perms::owner_all);
    // The script's folder comes first so that it is found before an installed `pwsh`; the system
    // folders stay because the script calls `sleep`. The optional lets the variable be set once
    // the path is known and stay set until the fixture is destroyed.
    stub_path.emplace("PATH", bin.string() + ":/usr/bin:/bin");
    record_env.emplace("PWSH_RECORD", record.string());
  }

  Json powershell(const Json& input, const ToolContext& context) {
    return ok("PowerShell", input, context);
  }

  std::filesystem::path bin;
  std::filesystem::path record;
  std::optional<mendrel::testing::ScopedEnv> stub_path;
  std::optional<mendrel::testing::ScopedEnv> record_env;
};

TEST_F(PowerShellTool, RefusesOutsideAUsableDiskWorkspace) {
  // Background execution is refused too, but the workspace is checked first, so its message wins
  // and the flag is merely echoed.
  auto in_database = powershell({{"command", "Get-Date"}, {"runInBackground", true}}, database());
  EXPECT_EQ(in_database["error"],
            "PowerShell commands are only available in filesystem workspaces.");
  EXPECT_EQ(in_database["cwd"], "No filesystem workspace");
  EXPECT_EQ(in_database["workspaceRootPath"], "mendrel-db://root/w1");
  EXPECT_EQ(in_database["runInBackground"], true);
  EXPECT_EQ(in_database["blocked"], true);

  // A root of one space counts as no root, and the result then leaves out the root path.
  auto no_root = powershell({{"command", "Get-Date"}}, {"filesystem", " ", std::nullopt});
  EXPECT_EQ(no_root["error"], "No active workspace root is available for PowerShell execution.");
  EXPECT_EQ(no_root["cwd"], "No active workspace");
  EXPECT_FALSE(no_root.contains("workspaceRootPath"));

  const std::string gone = (root / "gone").string();
  auto bad_root = powershell({{"command", "Get-Date"}}, {"filesystem", gone, std::nullopt});
  EXPECT_EQ(bad_root["error"], "No such file or directory (os error 2)");
  EXPECT_EQ(bad_root["cwd"], gone);

  // The empty command is refused only once the workspace is accepted.
  EXPECT_EQ(powershell({{"command", 5}}, database())["error"],
            "PowerShell commands are only available in filesystem workspaces.");
  // The script writes this file whenever it runs, so its absence shows that nothing was launched.
  EXPECT_FALSE(std::filesystem::exists(record / "argv"));
}

TEST_F(PowerShellTool, RefusalsInADiskWorkspace) {
  make_folder("sub");
  write("file.txt");
  // The folder has to exist, or "../outside" would be refused as missing and not as outside.
  std::filesystem::create_directories(root.parent_path() / "outside");
  struct Case {
    Json input;
    std::string error;
    // Whether the result names the executable. It is looked up after the command is screened and
    // before `cwd` is checked, so only the three `cwd` refusals have it.
    bool has_path;
  };
  // The path made of the root plus "2/x" begins with the same letters as the root but lies in
  // another folder, so a plain prefix comparison would wrongly let it through.
  const std::vector<Case> cases = {
      {{{"command", "Get-Date"}, {"run_in_background", true}},
       "PowerShell background execution is not supported in Mendrel Agent.",
       false},
      {{{"command", "  "}}, "PowerShell command cannot be empty.", false},
      {{{"command", std::string(2001, 'x')}},
       "PowerShell command cannot exceed 2000 characters.",
       false},
      {{{"command", "Remove-Item x"}}, "Remove-Item is blocked.", false},
      {{{"command", "Get-Content " + root.string() + "2/x"}},
       "Absolute local paths outside the workspace command model are blocked; use cwd and "
       "relative paths.",
       false},
      {{{"command", "Get-Date"}, {"cwd", "missing"}},
       "PowerShell cwd does not exist inside the active workspace.",
       true},
      {{{"command", "Get-Date"}, {"cwd", "file.txt"}}, "PowerShell cwd must be a directory.", true},
      {{{"command", "Get-Date"}, {"cwd", "../outside"}},
       "PowerShell cwd is outside the active workspace root.",
       true},
  };
  const std::string ws = root.string();
  for (const auto& test : cases) {
    auto result = powershell(test.input, disk());
    EXPECT_EQ(result["error"], test.error) << test.input;
    EXPECT_EQ(result["blocked"], true);
    // A refused call reports the workspace root here, even when the input asked for another
    // folder.
    EXPECT_EQ(result["cwd"], ws);
    EXPECT_EQ(result["workspaceRootPath"], ws);
    EXPECT_EQ(result.contains("powershellPath"), test.has_path) << test.input;
    EXPECT_EQ(result["durationMs"], 0);
  }
  EXPECT_FALSE(std::filesystem::exists(record / "argv"));
}

TEST_F(PowerShellTool, RunsTheStubWithTheCommandInTheChosenFolder) {
  make_folder("sub");
  // 2,000 characters, most of them two bytes long, are within the limit.
  std::string accented = "Write-Output ";
  // "Write-Output " has 13 characters, and 1987 more make exactly 2000. In bytes that is 13 + 2 *
  // 1987 = 3987, so a limit counted in bytes would refuse it.
  for (int i = 0; i < 1987; ++i) accented += "\xC3\xA9";
  // The outer spaces are removed before the length is checked and before the launch. When both
  // spellings of the background flag are given, `run_in_background` wins, so this call runs in the
  // foreground.
  auto result = powershell({{"command", "  " + accented + " "},
                            {"cwd", "sub"},
                            {"run_in_background", false},
                            {"runInBackground", true}},
                           disk());
  EXPECT_EQ(result["ok"], true) << result.dump(2);
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["stdout"], "ran " + accented + "\n");
  EXPECT_EQ(result["cwd"], (root / "sub").string());
  EXPECT_EQ(result["powershellPath"], (bin / "pwsh").string());
  EXPECT_EQ(result["noOutputExpected"], false);
  EXPECT_EQ(result["runInBackground"], false);
  EXPECT_EQ(result["backgroundTaskId"], nullptr);
  EXPECT_EQ(result["backgroundedByUser"], false);
  EXPECT_EQ(
      result["sandboxStatus"],
      (Json{{"enabled", false}, {"filesystem", "workspace-write"}, {"network", "not-enforced"}}));
  EXPECT_FALSE(result.contains("error"));
  // The script prints one argument per line, so this shows that the command arrives as a single
  // argument and is not split at its space.
  EXPECT_EQ(read(record / "argv"), "-NoProfile\n-NonInteractive\n-Command\n" + accented + "\n");
  EXPECT_EQ(read(record / "cwd"), (root / "sub").string() + "\n");

  // The root's own spelling inside a command counts as relative.
  auto absolute_inside =
      powershell({{"command", "Get-Content " + (root / "a.md").string()}}, disk());
  EXPECT_EQ(absolute_inside["blocked"], false) << absolute_inside.dump(2);
}

TEST_F(PowerShellTool, ReportsFailuresSilenceAndTimeOuts) {
  auto quiet = powershell({{"command", "quiet"}}, disk());
  EXPECT_EQ(quiet["ok"], true);
  // The flag follows what the command printed: true for this silent run, false for the run that
  // echoed its command.
  EXPECT_EQ(quiet["noOutputExpected"], true);

  auto failing = powershell({{"command", "fail"}}, disk());
  EXPECT_EQ(failing["ok"], false);
  EXPECT_EQ(failing["exitCode"], 1);
  EXPECT_EQ(failing["stderr"], "oops\n");
  // A command that ran and failed has no `error` key; the failure shows in `ok`, `exitCode` and
  // `stderr`.
  EXPECT_FALSE(failing.contains("error"));

  // The limit is given as text and still read as 500 ms. The script would sleep for 30 seconds, so
  // the limit ends it and there is no exit code to report.
  auto slow = powershell({{"command", "slow"}, {"timeout", "500"}}, disk());
  EXPECT_EQ(slow["timedOut"], true);
  EXPECT_EQ(slow["interrupted"], true);
  EXPECT_EQ(slow["ok"], false);
  EXPECT_EQ(slow["exitCode"], nullptr);
  EXPECT_EQ(slow["stderr"], "Command exceeded timeout of 500 ms");
  // Only the lower bound is checked, since ending the process takes a varying time on top.
  EXPECT_GE(slow["durationMs"].get<int>(), 500);
}

TEST_F(PowerShellTool, SaysSoWhenNoPowerShellIsInstalled) {
  // Hides the script by replacing the fixture's PATH for this test. It relies on the two system
  // folders holding no PowerShell.
  mendrel::testing::ScopedEnv no_stub("PATH", "/usr/bin:/bin");
  auto result = powershell({{"command", "Get-Date"}}, disk());
  EXPECT_EQ(result["error"],
            "PowerShell executable not found (expected `pwsh` or `powershell` in PATH).");
  // Screening comes first.
  EXPECT_EQ(powershell({{"command", "del x"}}, disk())["error"],
            "Destructive PowerShell aliases are blocked.");
}

}  // namespace
}  // namespace mendrel::agent::tools
