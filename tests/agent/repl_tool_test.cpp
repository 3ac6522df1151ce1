#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent/tool_fixture.h"
#include "support/scoped_env.h"

namespace mendrel::agent::tools {
namespace {

class ReplTool : public testing::ToolTest {
 protected:
  Json repl(const Json& input, const ToolContext& context) { return ok("REPL", input, context); }
  Json python(const std::string& code) {
    return repl({{"language", "python"}, {"code", code}}, disk());
  }
};

TEST_F(ReplTool, ChecksItsInputsAndWorkspaceFirst) {
  EXPECT_EQ(error("REPL", {{"code", "print(1)"}}, disk()), "REPL language is required.");
  auto in_database = repl({{"language", " Python "}, {"code", "print(1)"}}, database());
  EXPECT_EQ(in_database["error"], "REPL execution is only available in filesystem workspaces.");
  EXPECT_EQ(in_database["cwd"], "No filesystem workspace");
  EXPECT_EQ(in_database["language"], "Python");
  EXPECT_EQ(in_database["workspaceRootPath"], "mendrel-db://root/w1");

  struct Case {
    Json input;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{"language", "python"}}, "REPL code must not be empty."},
      {{{"language", "python"}, {"code", std::string(20000, ' ')}}, "REPL code must not be empty."},
      {{{"language", "python"}, {"code", std::string(20001, '1')}},
       "REPL code cannot exceed 20000 characters."},
      {{{"language", "Ruby"}, {"code", "puts 1"}}, "unsupported REPL language: ruby"},
  };
  for (const auto& test : cases) {
    auto result = repl(test.input, disk());
    EXPECT_EQ(result["error"], test.error) << test.input;
    EXPECT_EQ(result["blocked"], true);
    EXPECT_EQ(result["cwd"], root.string());
    EXPECT_FALSE(result.contains("runtimePath"));
  }
}

TEST_F(ReplTool, RunsSnippetsInTheWorkspace) {
  auto result = repl({{"language", " PY "}, {"code", "import os; print(os.getcwd())"}}, disk());
  EXPECT_EQ(result["ok"], true) << result.dump(2);
  EXPECT_EQ(result["stdout"], root.string() + "\n");
  EXPECT_EQ(result["language"], "python");
  EXPECT_TRUE(result.contains("runtimePath"));
  EXPECT_EQ(result["sandboxStatus"]["enabled"], true);
  EXPECT_TRUE(std::filesystem::is_directory(root / ".mendrel" / "repl-sandbox" / "home"));
  EXPECT_TRUE(std::filesystem::is_directory(root / ".mendrel" / "repl-sandbox" / "tmp"));

  auto node = repl({{"language", "js"}, {"code", "console.log(6 * 7)"}}, disk());
  EXPECT_EQ(node["stdout"], "42\n") << node.dump(2);
  EXPECT_EQ(node["language"], "javascript");

  auto shell =
      repl({{"language", "sh"}, {"code", "echo hi > note.txt; cat note.txt; exit 4"}}, disk());
  EXPECT_EQ(shell["stdout"], "hi\n") << shell.dump(2);
  EXPECT_EQ(shell["exitCode"], 4);
  EXPECT_EQ(shell["ok"], false);
  EXPECT_EQ(read(root / "note.txt"), "hi\n");
}

TEST_F(ReplTool, ShellSnippetsAreScreened) {
  auto result = repl({{"language", "bash"}, {"code", "sudo ls"}}, disk());
  EXPECT_EQ(result["error"], "sudo is not allowed in Mendrel Agent bash commands.");
  EXPECT_EQ(result["blocked"], true);
  EXPECT_EQ(result["language"], "shell");
  EXPECT_TRUE(result.contains("runtimePath"));
}

TEST_F(ReplTool, TimeOutsEndTheSnippet) {
  auto result =
      repl({{"language", "shell"}, {"code", "sleep 30"}, {"timeout_ms", 0}, {"timeoutMs", "300"}},
           disk());
  EXPECT_EQ(result["timedOut"], true) << result.dump(2);
  EXPECT_EQ(result["interrupted"], true);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["stderr"], "REPL execution exceeded timeout of 300 ms");
  EXPECT_LT(result["durationMs"].get<int>(), 5000);
}

TEST_F(ReplTool, TheSandboxKeepsWritesNetworkAndSecretsAway) {
  const auto outside = root.parent_path() / "outside.txt";
  auto write_outside = python("open('" + outside.string() + "', 'w').write('x')");
  EXPECT_EQ(write_outside["ok"], false);
  EXPECT_NE(write_outside["stderr"].get<std::string>().find("Read-only file system"),
            std::string::npos)
      << write_outside.dump(2);
  EXPECT_FALSE(std::filesystem::exists(outside));

  // A listener of this test on loopback is out of reach, as is every other address.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  auto connect = python("import socket; socket.create_connection(('127.0.0.1', " +
                        std::to_string(ntohs(address.sin_port)) + "), timeout=2)");
  ::close(listener);
  EXPECT_EQ(connect["ok"], false);
  EXPECT_NE(connect["stderr"].get<std::string>().find("Errno"), std::string::npos)
      << connect.dump(2);

  mendrel::testing::ScopedEnv key("MENDREL_AGENT_API_KEY", "sk-mendrel");
  mendrel::testing::ScopedEnv token("GITHUB_TOKEN", "ghp-secret");
  auto environment = python(
      "import os, glob\n"
      "print(sorted(os.environ))\n"
      "for path in glob.glob('/proc/*/environ'):\n"
      "    try: print(open(path, 'rb').read())\n"
      "    except OSError: pass\n");
  EXPECT_EQ(environment["ok"], true) << environment.dump(2);
  const std::string seen = environment["stdout"];
  EXPECT_EQ(seen.find("sk-mendrel"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("ghp-secret"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("GITHUB_TOKEN"), std::string::npos) << seen;
}

TEST_F(ReplTool, SaysSoWhenTheSandboxCannotRun) {
  const auto bin = root.parent_path() / "bin";
  std::filesystem::create_directories(bin);
  // A bubblewrap that cannot create its namespaces.
  std::ofstream(bin / "bwrap") << "#!/bin/sh\necho 'bwrap: No permissions' >&2\nexit 1\n";
  std::filesystem::permissions(bin / "bwrap", std::filesystem::perms::owner_all);
  for (const std::string& path : {bin.string() + ":/usr/bin:/bin", std::string("/nowhere")}) {
    mendrel::testing::ScopedEnv search_path("PATH", path);
    auto result = repl({{"language", "python"}, {"code", "print(1)"}}, disk());
    EXPECT_EQ(result["error"], "REPL sandbox is unavailable on this machine.") << path;
    EXPECT_EQ(result["blocked"], true);
    EXPECT_EQ(result["sandboxStatus"]["enabled"], false);
  }
}

}  // namespace
}  // namespace mendrel::agent::tools
