/*
 * Runs REPL snippets through the agent's tool and checks both the reported result and the traces
 * left on the host. The early tests cover refusals, language names, exit codes and time limits;
 * the later ones cover what the bubblewrap sandbox hides, what it leaves writable and what is
 * reported when it cannot start. Probes are placed on the host first, such as files, listening
 * sockets and environment variables, and a snippet then tries to reach them. The listeners must
 * stay open until the snippet has finished, otherwise a failed connection would prove nothing.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "agent/tool_fixture.h"
#include "agent/tools/shell/process_runner.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mendrel::agent::tools {
namespace {

// A refused or failed snippet still comes back through repl as a result, with ok false or an error
// key in it. A missing language is different: it fails the tool call itself and is checked through
// error.
class ReplTool : public testing::ToolTest {
 protected:
  Json repl(const Json& input, const ToolContext& context) { return ok("REPL", input, context); }
  Json python(const std::string& code) {
    return repl({{"language", "python"}, {"code", code}}, disk());
  }
};

TEST_F(ReplTool, ChecksItsInputsAndWorkspaceFirst) {
  EXPECT_EQ(error("REPL", {{"code", "print(1)"}}, disk()), "REPL language is required.");
  // The workspace refusal echoes the language trimmed but with its case kept, whereas results for
  // recognised languages carry a fixed name, such as python for PY.
  auto in_database = repl({{"language", " Python "}, {"code", "print(1)"}}, database());
  EXPECT_EQ(in_database["error"], "REPL execution is only available in filesystem workspaces.");
  EXPECT_EQ(in_database["cwd"], "No filesystem workspace");
  EXPECT_EQ(in_database["language"], "Python");
  EXPECT_EQ(in_database["workspaceRootPath"], "mendrel-db://root/w1");

  struct Case {
    Json input;
    std::string error;
  };
  // The limit is 20000 characters. The 20000 spaces are just within it and are refused for being
  // blank; one character more is refused for its length.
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
    // These refusals come before an interpreter is looked up, so there is no path to report.
    // Compare the screened shell snippet, which does have one.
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
  // The sandbox's home and tmp folders are made inside the workspace and are still there after the
  // run.
  EXPECT_TRUE(std::filesystem::is_directory(root / ".mendrel" / "repl-sandbox" / "home"));
  EXPECT_TRUE(std::filesystem::is_directory(root / ".mendrel" / "repl-sandbox" / "tmp"));

  auto node = repl({{"language", "js"}, {"code", "console.log(6 * 7)"}}, disk());
  EXPECT_EQ(node["stdout"], "42\n") << node.dump(2);
  EXPECT_EQ(node["language"], "javascript");

  // A non-zero exit code makes ok false but keeps the output, and the file written by the snippet
  // stays in the workspace on the host.
  auto shell =
      repl({{"language", "sh"}, {"code", "echo hi > note.txt; cat note.txt; exit 4"}}, disk());
  EXPECT_EQ(shell["stdout"], "hi\n") << shell.dump(2);
  EXPECT_EQ(shell["exitCode"], 4);
  EXPECT_EQ(shell["ok"], false);
  EXPECT_EQ(read(root / "note.txt"), "hi\n");
}

TEST_F(ReplTool, ShellSnippetsAreScreened) {
  // The alias bash is reported as shell. Screening happens after the interpreter has been found,
  // so runtimePath is present even though nothing ran.
  auto result = repl({{"language", "bash"}, {"code", "sudo ls"}}, disk());
  EXPECT_EQ(result["error"], "sudo is not allowed in Mendrel Agent bash commands.");
  EXPECT_EQ(result["blocked"], true);
  EXPECT_EQ(result["language"], "shell");
  EXPECT_TRUE(result.contains("runtimePath"));
}

TEST_F(ReplTool, TimeOutsEndTheSnippet) {
  // A zero timeout_ms does not count as a limit, so the next spelling, timeoutMs, is used, and its
  // text 300 is read as a number.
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
  // The target lies next to the workspace, not in it. The error text shows that the write failed
  // on a read-only mount, and the check on the host confirms that no file appeared.
  const auto outside = root.parent_path() / "outside.txt";
  auto write_outside = python("open('" + outside.string() + "', 'w').write('x')");
  EXPECT_EQ(write_outside["ok"], false);
  EXPECT_NE(write_outside["stderr"].get<std::string>().find("Read-only file system"),
            std::string::npos)
      << write_outside.dump(2);
  EXPECT_FALSE(std::filesystem::exists(outside));

  // A listener of this test on loopback is out of reach, as is every other address.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so the system picks a free one at bind; getsockname then reads it back
  // for the snippet.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  // Must hold the size of the buffer before the call, which overwrites it with the size of the
  // address.
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Runs while the listener is still open. On a closed port the connection would fail even without
  // a sandbox.
  auto connect = python("import socket; socket.create_connection(('127.0.0.1', " +
                        std::to_string(ntohs(address.sin_port)) + "), timeout=2)");
  ::close(listener);
  EXPECT_EQ(connect["ok"], false);
  EXPECT_NE(connect["stderr"].get<std::string>().find("Errno"), std::string::npos)
      << connect.dump(2);

  mendrel::testing::ScopedEnv key("MENDREL_AGENT_API_KEY", "sk-mendrel");
  mendrel::testing::ScopedEnv token("GITHUB_TOKEN", "ghp-secret");
  // Looks beyond the snippet's own variables: any process visible in /proc could still carry the
  // secrets in its environment. Unreadable entries are skipped so that they do not end the snippet
  // early.
  auto environment = python(
      "import os, glob\n"
      "print(sorted(os.environ))\n"
      "for path in glob.glob('/proc/*/environ'):\n"
      "    try: print(open(path, 'rb').read())\n"
      "    except OSError: pass\n");
  // Without this check a snippet that failed before printing would pass the searches below.
  EXPECT_EQ(environment["ok"], true) << environment.dump(2);
  const std::string seen = environment["stdout"];
  EXPECT_EQ(seen.find("sk-mendrel"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("ghp-secret"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("GITHUB_TOKEN"), std::string::npos) << seen;
}

// The snippet sees the workspace and the system, never the homes, the application's
// data or the session's sockets, wherever they lie (here outside /tmp, which the
// sandbox empties anyway).
TEST_F(ReplTool, TheSandboxHidesHomesDataAndSockets) {
  // Declared before outside, so that the variable is already set when that folder is made.
  const mendrel::testing::ScopedEnv outside_tmp("MENDREL_TEST_TMP",
                                                std::filesystem::current_path().string());
  const mendrel::testing::TempDir outside;
  const auto home = outside.path() / "home";
  // The workspace lies inside the home folder, so hiding the home as a whole is not enough: notes
  // must stay readable while .ssh beside it disappears.
  const auto workspace = home / "notes";
  const auto data = outside.path() / "data";
  const auto runtime = outside.path() / "runtime";
  const auto agent = outside.path() / "agent";
  for (const auto& folder : {workspace, data, runtime / "keyring", agent, home / ".ssh"}) {
    std::filesystem::create_directories(folder);
  }
  std::ofstream(home / ".ssh" / "id_ed25519") << "home-secret";
  std::ofstream(workspace / "visible.txt") << "workspace-marker";
  std::ofstream(data / "marker.txt") << "data-secret";
  std::ofstream(runtime / "marker.txt") << "runtime-secret";
  // Creates a real database file in the data folder, and the same state is later handed to the
  // tool call.
  auto app_state = initialize_database(data / "mendrel.sqlite");
  ASSERT_TRUE(app_state) << app_state.error();

  // Listening sockets where the session's variables say.
  std::vector<int> listeners;
  const auto listen_at = [&](const std::filesystem::path& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the array holds keeps the final zero from address{}, so
    // the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    EXPECT_EQ(::listen(listener, 1), 0);
    listeners.push_back(listener);
  };
  // These sockets accept connections, so a snippet that could see them would print reached instead
  // of hidden.
  listen_at(runtime / "keyring" / "control");
  listen_at(agent / "agent.sock");
  const mendrel::testing::ScopedEnv home_variable("HOME", home.string());
  const mendrel::testing::ScopedEnv runtime_variable("XDG_RUNTIME_DIR", runtime.string());
  const mendrel::testing::ScopedEnv agent_variable("SSH_AUTH_SOCK",
                                                   (agent / "agent.sock").string());

  struct Case {
    std::filesystem::path path;
    std::string seen;  // what the snippet reports
  };
  // The order matters: the snippets print one line per entry, and the lines are compared in the
  // same sequence.
  const std::vector<Case> cases = {
      {workspace / "visible.txt", "read workspace-marker"},
      {home / ".ssh" / "id_ed25519", "hidden"},
      {data / "marker.txt", "hidden"},
      {data / "mendrel.sqlite", "hidden"},
      {runtime / "marker.txt", "hidden"},
      {runtime / "keyring" / "control", "hidden"},
      {agent / "agent.sock", "hidden"},
  };
  // A socket cannot be opened as a file, so look falls through to connecting and reports hidden
  // only when both attempts fail. Reading 16 bytes is just enough for workspace-marker, which has
  // 16 characters.
  std::string python_code =
      "import socket\n"
      "def look(path):\n"
      "    try:\n"
      "        with open(path, 'rb') as f: return 'read ' + f.read(16).decode('ascii', 'replace')\n"
      "    except OSError: pass\n"
      "    try:\n"
      "        socket.socket(socket.AF_UNIX).connect(path); return 'reached'\n"
      "    except OSError: return 'hidden'\n";
  std::string node_code = "const fs = require('fs');\n";
  for (const auto& test : cases) {
    python_code += "print(look('" + test.path.string() + "'))\n";
    node_code += "try { console.log('read ' + fs.readFileSync('" + test.path.string() +
                 "', 'latin1').slice(0, 16)); } catch (e) { console.log('hidden'); }\n";
  }
  // /home and /root hold no one's files (but the way to the workspace, when it lies there).
  python_code +=
      "import os\n"
      "print(sorted(f for d in ('/home', '/root') if os.path.isdir(d) for f in os.listdir(d)\n"
      "             if not os.getcwd().startswith(os.path.join(d, f) + '/')))\n";

  const ToolContext context{"filesystem", canonicalize_path(workspace).value().string(),
                            std::nullopt};
  for (const std::string language : {"python", "javascript"}) {
    // Node may be missing on the machine, in which case only the Python snippet is tried.
    if (language == "javascript" && !find_executable_in_path("node")) continue;
    const Json input = {{"language", language},
                        {"code", language == "python" ? python_code : node_code}};
    // Calls the tool directly because this test needs its own database and workspace; the
    // arguments travel as JSON text with the input nested inside.
    const auto outcome =
        execute_agent_tool({"REPL", Json{{"input", input}}.dump()}, *app_state, context);
    ASSERT_EQ(outcome.result["ok"], true) << outcome;
    std::istringstream lines(outcome.result["stdout"].get<std::string>());
    std::string line;
    for (const auto& test : cases) {
      // Read the line before deciding to skip it. Otherwise the JavaScript output would fall out
      // of step with the cases after the first socket.
      std::getline(lines, line);
      const bool socket = test.path.filename() == "control" || test.path.extension() == ".sock";
      if (language == "javascript" && socket) continue;  // sockets do not read as files
      EXPECT_EQ(line, test.seen) << language << " " << test.path;
    }
    if (language == "python") {
      // A folder that leads to the workspace is left out of the list: when working in
      // /home/u/build/notes, the entry u is ignored and the list still prints as [].
      std::getline(lines, line);
      EXPECT_EQ(line, "[]");
    }
  }
  for (const int listener : listeners) ::close(listener);
}

// Nothing is made outside the workspace through a .mendrel that is not a folder of its own.
TEST_F(ReplTool, TheSandboxFolderMustBeARealFolderInsideTheWorkspace) {
  const auto elsewhere = root.parent_path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The link or file moves one level deeper from case to case, and refused is the path, relative
  // to the workspace, that the error must name.
  const struct {
    const char* form;
    std::function<void()> make;
    std::string refused;
  } cases[] = {
      {".mendrel linked to an outside folder",
       [&] { std::filesystem::create_directory_symlink(elsewhere, root / ".mendrel"); },
       ".mendrel"},
      {".mendrel a file", [&] { std::ofstream(root / ".mendrel") << "x"; }, ".mendrel"},
      {"repl-sandbox linked out",
       [&] {
         std::filesystem::create_directory(root / ".mendrel");
         std::filesystem::create_directory_symlink(elsewhere, root / ".mendrel" / "repl-sandbox");
       },
       ".mendrel/repl-sandbox"},
      {"home linked out",
       [&] {
         std::filesystem::create_directories(root / ".mendrel" / "repl-sandbox");
         std::filesystem::create_directory_symlink(elsewhere,
                                                   root / ".mendrel" / "repl-sandbox" / "home");
       },
       ".mendrel/repl-sandbox/home"},
  };
  for (const auto& each : cases) {
    // Each form starts from nothing. remove_all deletes a symbolic link itself without following
    // it, so elsewhere survives for the next case.
    std::filesystem::remove_all(root / ".mendrel");
    each.make();
    auto result = python("print(1)");
    EXPECT_EQ(result["error"], "REPL sandbox folder " + each.refused +
                                   " must be a folder inside the workspace, not a link or a file.")
        << each.form << "\n"
        << result.dump(2);
    EXPECT_EQ(result["ok"], false);
    // Empty output shows that the snippet was never run, not merely reported as failed.
    EXPECT_EQ(result["stdout"], "");
    // Also catches home or tmp folders created through the link before the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << each.form;
  }
}

TEST_F(ReplTool, SaysSoWhenTheSandboxCannotRun) {
  const auto bin = root.parent_path() / "bin";
  std::filesystem::create_directories(bin);
  // A bubblewrap that cannot create its namespaces.
  std::ofstream(bin / "bwrap") << "#!/bin/sh\necho 'bwrap: No permissions' >&2\nexit 1\n";
  std::filesystem::permissions(bin / "bwrap", std::filesystem::perms::owner_all);
  // In the first path the failing bwrap comes ahead of the system folders and shadows a real one.
  // The second has no programs at all, and the answer must still be about the sandbox rather than
  // a missing Python.
  for (const std::string& path : {bin.string() + ":/usr/bin:/bin", std::string("/nowhere")}) {
    mendrel::testing::ScopedEnv search_path("PATH", path);
    auto result = repl({{"language", "python"}, {"code", "print(1)"}}, disk());
    EXPECT_EQ(result["error"], "REPL sandbox is unavailable on this machine.") << path;
    // The snippet must not fall back to running without the sandbox, so the result counts as
    // blocked.
    EXPECT_EQ(result["blocked"], true);
    EXPECT_EQ(result["sandboxStatus"]["enabled"], false);
  }
}

}  // namespace
}  // namespace mendrel::agent::tools
