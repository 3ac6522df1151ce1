#include "base/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace mendrel::base {
namespace {

using namespace std::chrono_literals;

ChildCommand program(std::string name, std::vector<std::string> arguments = {},
                     std::chrono::milliseconds limit = 10s) {
  ChildCommand command;
  command.program = std::move(name);
  command.arguments = std::move(arguments);
  command.time_limit = limit;
  return command;
}

ChildCommand shell(std::string script, std::chrono::milliseconds limit = 10s) {
  return program("sh", {"-c", std::move(script)}, limit);
}

ChildCommand in_folder(ChildCommand command, std::filesystem::path folder) {
  command.working_folder = std::move(folder);
  return command;
}

FinishedChild run_ok(const ChildCommand& command) {
  auto run = run_child(command);
  EXPECT_TRUE(run.has_value()) << (run ? 0 : run.error().error_number);
  return run ? *run : FinishedChild{};
}

// Whether the process still runs (a zombie left to an init that never reaps counts as gone).
bool process_runs(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto state_at = text.rfind(')') + 2;
  return state_at < text.size() && text[state_at] != 'Z';
}

// A killed process dies shortly after kill() returned; waits up to two seconds for that.
bool process_ends(const std::string& pid) {
  const auto give_up = std::chrono::steady_clock::now() + 2s;
  while (process_runs(pid)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

double seconds_to_run(const ChildCommand& command, FinishedChild& finished) {
  const auto start = std::chrono::steady_clock::now();
  finished = run_ok(command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ChildProcess, CapturesBothStreamsAndTheExitCode) {
  auto run = run_ok(shell("printf out; printf err >&2; exit 3"));
  EXPECT_EQ(run.standard_output.bytes, "out");
  EXPECT_EQ(run.standard_error.bytes, "err");
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_FALSE(run.signal);
  EXPECT_FALSE(run.timed_out);
}

TEST(ChildProcess, PassesArgumentsAsTheyAreWithoutAShell) {
  auto run = run_ok(program("printf", {"[%s]", "a b", "$HOME;x", "'q'", "", "*"}));
  EXPECT_EQ(run.standard_output.bytes, "[a b][$HOME;x]['q'][][*]");
}

TEST(ChildProcess, StandardInputIsTheNullDevice) {
  auto run = run_ok(program("cat"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.standard_output.bytes, "");
}

TEST(ChildProcess, RunsInTheGivenFolderAndInAGroupOfItsOwn) {
  testing::TempDir folder;
  auto run = run_ok(in_folder(shell("pwd; echo $$ $(cut -d' ' -f5 /proc/$$/stat)"), folder.path()));
  std::istringstream lines(run.standard_output.bytes);
  std::string where, pid, group;
  std::getline(lines, where);
  lines >> pid >> group;
  EXPECT_EQ(where, std::filesystem::canonical(folder.path()).string());
  EXPECT_EQ(pid, group);
}

TEST(ChildProcess, ARelativeProgramPathIsTheApplicationsEvenInAnotherFolder) {
  testing::TempDir root;
  const auto tool = root.path() / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\necho tool\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(root.path() / "elsewhere");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  auto run = run_child(in_folder(program("./tool.sh"), root.path() / "elsewhere"));
  std::filesystem::current_path(previous);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->standard_output.bytes, "tool\n");
}

TEST(ChildProcess, StartFailuresGiveTheirErrorNumber) {
  testing::TempDir folder;
  std::ofstream(folder.path() / "plain") << "not a program";
  const struct {
    ChildCommand command;
    int error_number;
  } cases[] = {
      {program("mendrel-no-such-program"), ENOENT},
      {program((folder.path() / "missing").string()), ENOENT},
      {in_folder(program("true"), folder.path() / "missing"), ENOENT},
      {program((folder.path() / "plain").string()), EACCES},
  };
  for (const auto& [command, error_number] : cases) {
    auto run = run_child(command);
    ASSERT_FALSE(run) << command.program;
    EXPECT_EQ(run.error().error_number, error_number) << command.program;
  }
}

TEST(ChildProcess, ReadsBothStreamsTogetherWithoutBlockingTheChild) {
  // Each stream far beyond a pipe's buffer, written at the same time.
  auto run = run_ok(shell("head -c 3000000 /dev/zero >&2 & head -c 3000000 /dev/zero; wait"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.standard_output.bytes.size(), 3000000u);
  EXPECT_EQ(run.standard_error.bytes.size(), 3000000u);
}

TEST(ChildProcess, KeepsAtMostTheCapOfEachStream) {
  const struct {
    const char* script;
    std::size_t out_size;
    bool out_truncated;
    std::size_t err_size;
    bool err_truncated;
  } cases[] = {
      {"head -c 16384 /dev/zero", 16384, false, 0, false},
      {"head -c 16385 /dev/zero", 16384, true, 0, false},
      {"head -c 1000000 /dev/zero >&2", 0, false, 16384, true},
  };
  for (const auto& row : cases) {
    auto command = shell(row.script);
    command.max_output_bytes = 16384;
    auto run = run_ok(command);
    EXPECT_EQ(run.standard_output.bytes.size(), row.out_size) << row.script;
    EXPECT_EQ(run.standard_output.truncated, row.out_truncated) << row.script;
    EXPECT_EQ(run.standard_error.bytes.size(), row.err_size) << row.script;
    EXPECT_EQ(run.standard_error.truncated, row.err_truncated) << row.script;
  }
}

TEST(ChildProcess, TheTimeLimitKillsTheWholeGroupAndKeepsWhatWasWritten) {
  FinishedChild run;
  const double seconds = seconds_to_run(shell("sleep 30 & echo $!; sleep 30", 300ms), run);
  EXPECT_LT(seconds, 3.0);
  EXPECT_TRUE(run.timed_out);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_FALSE(run.exit_code);
  std::string grandchild = run.standard_output.bytes;
  while (!grandchild.empty() && grandchild.back() == '\n') grandchild.pop_back();
  ASSERT_FALSE(grandchild.empty());
  EXPECT_TRUE(process_ends(grandchild));
}

TEST(ChildProcess, AGrandchildHoldingThePipeDoesNotOutliveTheChild) {
  FinishedChild run;
  const double seconds = seconds_to_run(shell("sleep 30 & echo $!; exit 0", 20s), run);
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_FALSE(run.timed_out);
  std::string grandchild = run.standard_output.bytes;
  grandchild.pop_back();
  EXPECT_TRUE(process_ends(grandchild));
}

TEST(ChildProcess, APipeHeldOutsideTheGroupIsAbandonedSoonAfterTheChildEnds) {
  FinishedChild run;
  const double seconds =
      seconds_to_run(shell("setsid sh -c 'echo $$; exec sleep 30' & sleep 0.2; exit 4", 20s), run);
  EXPECT_LT(seconds, 3.0);
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_FALSE(run.timed_out);
  std::string escaped = run.standard_output.bytes;
  ASSERT_FALSE(escaped.empty());
  escaped.pop_back();
  ::kill(std::stoi(escaped), SIGKILL);
}

TEST(ChildProcess, ReportsTheSignalThatEndedTheChild) {
  auto run = run_ok(shell("kill -TERM $$"));
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_FALSE(run.exit_code);
  EXPECT_FALSE(run.timed_out);
}

TEST(ChildProcess, TheEnvironmentLosesEverySecretAndTakesOverrides) {
  // Any name that holds a key, token, secret or password, the program's own or not.
  const std::vector<std::pair<std::string, bool>> variables = {
      {"MENDREL_AGENT_API_KEY", false}, {"MENDREL_REMOTE_DB_PASSWORD", false},
      {"GITHUB_TOKEN", false},          {"AWS_SECRET_ACCESS_KEY", false},
      {"OPENAI_API_KEY", false},        {"npm_config__authToken", false},
      {"MENDREL_PANDOC_PATH", true},    {"MENDREL_TEST_PLAIN", true},
  };
  for (const auto& [name, kept] : variables) ::setenv(name.c_str(), "value-of-a-test", 1);
  ::setenv("MENDREL_TEST_REPLACED", "old", 1);
  auto command = program("env");
  command.environment = {{"MENDREL_TEST_REPLACED", "first"},
                         {"MENDREL_TEST_REPLACED", "new"},
                         {"MENDREL_TEST_ADDED", "yes"}};
  auto run = run_ok(command);
  for (const auto& [name, kept] : variables) ::unsetenv(name.c_str());
  const std::string env = "\n" + run.standard_output.bytes;
  for (const auto& [name, kept] : variables) {
    EXPECT_EQ(env.find("\n" + name + "=value-of-a-test\n") != std::string::npos, kept) << name;
  }
  EXPECT_NE(env.find("\nMENDREL_TEST_REPLACED=new\n"), std::string::npos);
  EXPECT_EQ(env.find("MENDREL_TEST_REPLACED=old"), std::string::npos);
  EXPECT_NE(env.find("\nMENDREL_TEST_ADDED=yes\n"), std::string::npos);
}

}  // namespace
}  // namespace mendrel::base
