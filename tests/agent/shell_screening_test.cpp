/*
 * Checks the text screening of shell commands, which answers with a refusal message or with
 * nothing when the command may run. Bash and PowerShell have separate rule tables but share the
 * path checks and the step that shortens the workspace root. That step comes first in effect: a
 * path inside the root turns relative and passes, while a sibling stays absolute and is refused.
 * The two helpers behind this, root shortening and the absolute path scan, are also tested alone.
 */
#include "agent/tools/shell/shell_screening.h"

#include <gtest/gtest.h>

namespace mendrel::agent::tools {
namespace {

// An empty refusal means the command passes; otherwise the message must match exactly, which also
// shows which rule answered.
struct Case {
  std::string command;
  std::optional<std::string> refusal;
};

// Passed as plain text; no test here creates this directory.
constexpr const char* kRoot = "/home/me/ws";
const std::string kBackground = "Background commands are not supported.";
const std::string kHome = "Home-directory paths are blocked; use workspace-relative paths.";
const std::string kParent = "Parent-directory traversal is blocked; use workspace-relative paths.";
const std::string kAbsolute =
    "Absolute local paths outside the workspace command model are blocked; use cwd and "
    "relative paths.";
const std::string kRemoval = "rm -rf style commands are blocked.";
const std::string kWindowsPath =
    "Absolute Windows paths are blocked; use cwd and workspace-relative paths.";

TEST(ShellScreening, BashRulesAndChecks) {
  // Many rows come in pairs that fix where a rule stops. "pseudo x" contains "sudo" but does not
  // start a command with it. The "of=" after a semicolon belongs to echo, not to dd. Likewise "rm
  // -r a; rm -f b" passes because the two flags must meet in one command. A lone "&" means
  // background work, while "&&", "2>&1", "&>" and ">&2" do not.
  const std::vector<Case> cases = {
      {"ls -la", std::nullopt},
      {"", std::nullopt},
      {"sudo ls", "sudo is not allowed in Mendrel Agent bash commands."},
      {"cd x && sudo ls", "sudo is not allowed in Mendrel Agent bash commands."},
      {"su -", "Switching users is not allowed in Mendrel Agent bash commands."},
      {"pseudo x", std::nullopt},
      {"echo a;su", "Switching users is not allowed in Mendrel Agent bash commands."},
      {"git reset  --hard HEAD", "git reset --hard is blocked."},
      {"git clean -fd", "git clean is blocked."},
      {"true | mkfs /dev/sda", "mkfs is blocked."},
      {"shutdown now", "shutdown is blocked."},
      {"nohup make", kBackground},
      {"sleep 1; disown", kBackground},
      {"dd if=a of=b", "dd writes with of= are blocked."},
      {"dd if=a; echo of=b", std::nullopt},
      {"cat ~/notes.md", kHome},
      {"cd ~", kHome},
      {"cat ../x", kParent},
      {"cat a/../x", std::nullopt},
      {"cat /etc/hosts", kAbsolute},
      {"ls /usr/bin/env", std::nullopt},
      {"/bin/echo hi", std::nullopt},
      {"make > /dev/null", std::nullopt},
      {"cat '/tmp/x'", kAbsolute},
      {"ls /bin", kAbsolute},
      {"echo x=/var/log", kAbsolute},
      {"cat ./a/b", std::nullopt},
      {"rm -rf build", kRemoval},
      {"rm -r -f build", kRemoval},
      {"rm -fr build", kRemoval},
      {"rm --force build", kRemoval},
      {"rm -r build", std::nullopt},
      {"rm -f build", std::nullopt},
      {"rm -r a; rm -f b", std::nullopt},
      {"make &", kBackground},
      {"make & echo done", kBackground},
      {"a && b", std::nullopt},
      {"cmd 2>&1", std::nullopt},
      {"cmd &>log", std::nullopt},
      {"cmd >&2", std::nullopt},
      // A line feed is no command start in the bash table.
      {"echo\nsudo ls", std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(screen_bash_command(test.command, kRoot), test.refusal) << test.command;
  }
}

TEST(ShellScreening, PowerShellRulesIgnoreLetterCase) {
  // Where several rules could apply, the row shows which one answers: "Remove-Item C:\x" gets the
  // command message, not the path message. Elevation therefore needs a row without Start-Process,
  // whose own rule would answer first. A trailing "&" is refused for bash but passes here, and
  // Start-Job is caught after a line feed.
  const std::vector<Case> cases = {
      {"Get-ChildItem", std::nullopt},
      {"start-process notepad", "Start-Process is blocked for Agent PowerShell commands."},
      {"Get-Date; del x.txt", "Destructive PowerShell aliases are blocked."},
      {"Remove-Item C:\\x", "Remove-Item is blocked."},
      {"Get-Content C:\\Windows\\win.ini", kWindowsPath},
      {"Get-ChildItem \\\\server\\share", kWindowsPath},
      {"Get-Content ..\\x", kParent},
      {"Get-Content ~`x", kHome},
      {"Get-Content /etc/hosts", kAbsolute},
      {"sc.exe query x", "Service control commands are blocked."},
      {"net user", "User-management commands are blocked."},
      {"curl x", "Network PowerShell aliases are blocked."},
      {"IWR x", "Network PowerShell aliases are blocked."},
      {"Get-Date\nStart-Job { 1 }", "PowerShell background jobs are not supported."},
      {"Get-Process -AsJob", "PowerShell background jobs are not supported."},
      {"Invoke-RestMethod x", "Network PowerShell commands are blocked."},
      {"Get-Date | Stop-Computer", "Stop-Computer is blocked."},
      {"make &", std::nullopt},
      // The elevation switch follows white space like every other switch.
      {"Start-Process pwsh -Verb RunAs", "Start-Process is blocked for Agent PowerShell commands."},
      {"& notepad -verb   runas", "Elevated PowerShell execution is blocked."},
      {"x \"-Verb\" x", std::nullopt},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(screen_powershell_command(test.command, kRoot), test.refusal) << test.command;
  }
}

TEST(ShellScreening, TheRootIsShortenedOnlyAsAWholePath) {
  // The root is replaced only when both its ends are path boundaries. In the third row a quote or
  // a space stands before it and "/" or ";" after it, so both copies shrink. In "/home/me/ws2" the
  // next character is "2", and in "/x/home/me/ws/a" the match would begin inside a longer path, so
  // the text stays. Letter case must match too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cat /home/me/ws/a.md", "cat ./a.md"},
      {"ls /home/me/ws", "ls ."},
      {"cat '/home/me/ws/a' /home/me/ws;x", "cat './a' .;x"},
      // Siblings and paths that merely end like the root keep their text.
      {"cat /home/me/ws2/a.md", "cat /home/me/ws2/a.md"},
      {"cat /home/me/ws.md", "cat /home/me/ws.md"},
      {"cat /x/home/me/ws/a", "cat /x/home/me/ws/a"},
      {"cat /HOME/me/ws/a", "cat /HOME/me/ws/a"},
  };
  for (const auto& [command, normalized] : cases) {
    EXPECT_EQ(normalize_command_for_screening(command, kRoot), normalized) << command;
  }
  EXPECT_EQ(screen_bash_command("cat /home/me/ws/a.md", kRoot), std::nullopt);
  // Shortening the sibling by mistake would give a relative path, and this command would pass.
  EXPECT_EQ(screen_bash_command("cat /home/me/ws2/secret", kRoot), kAbsolute);
  EXPECT_EQ(screen_powershell_command("Get-Content /home/me/ws2/secret", kRoot), kAbsolute);
}

TEST(ShellScreening, AbsolutePathTokensStartAfterWhiteSpaceQuotesOrEquals) {
  EXPECT_TRUE(contains_disallowed_absolute_path("/etc"));
  // U+3000, the ideographic space, separates tokens like an ordinary blank.
  EXPECT_TRUE(contains_disallowed_absolute_path("a\u3000/etc"));
  // The permitted /dev/null must not end the scan before the second path is seen.
  EXPECT_TRUE(contains_disallowed_absolute_path("ls /dev/null /etc"));
  EXPECT_FALSE(contains_disallowed_absolute_path("/dev/null2"));
  EXPECT_FALSE(contains_disallowed_absolute_path("a/b ./c"));
  // A slash straight after a letter, even one outside ASCII, continues that token and starts no
  // path.
  EXPECT_FALSE(contains_disallowed_absolute_path("\u00e9/etc"));
}

}  // namespace
}  // namespace mendrel::agent::tools
