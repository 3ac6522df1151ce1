/*
 * Runs real child processes and compares their output, exit codes and time limits, then checks how
 * a time limit is read from tool arguments and how a program is found on PATH. Scripts go through
 * shell, which hands them to /bin/sh and returns the collected result. Start failures call the
 * runner directly, because shell counts a run that cannot start as a test failure.
 */
#include "agent/tools/shell/process_runner.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mendrel::agent::tools {
namespace {

const std::string kNotice = "\n\n[output truncated - exceeded 16384 bytes]";

// A run that cannot start is recorded as a failure without stopping the test; the empty
// ProcessRunOutput lets the caller's own checks go on.
ProcessRunOutput shell(const std::string& script, std::uint64_t timeout_ms = 10000,
                       EnvironmentOverrides environment = {}) {
  auto run =
      run_process_with_timeout("/bin/sh", {"-c", script}, "/", timeout_ms, std::move(environment));
  EXPECT_TRUE(run.has_value()) << run.error();
  return run.value_or(ProcessRunOutput{});
}

TEST(ProcessRunner, KeepsAtMost16384BytesPerStreamAndSaysSo) {
  struct Case {
    std::string script;
    std::string stdout_text;
    std::string stderr_text;
    bool truncated;
  };
  const std::string full(16384, 'a');
  // The limit applies to each stream, and the notice comes on top of the kept bytes: 16384 bytes
  // pass untouched, 16385 give 16384 plus the notice. When only stderr overflows, stdout stays
  // whole, yet the one output_truncated flag is set.
  const std::vector<Case> cases = {
      {"head -c 16384 /dev/zero | tr '\\0' a", full, "", false},
      {"head -c 16385 /dev/zero | tr '\\0' a", full + kNotice, "", true},
      {"head -c 1000000 /dev/zero | tr '\\0' a", full + kNotice, "", true},
      {"head -c 16385 /dev/zero | tr '\\0' a >&2; printf x", "x", full + kNotice, true},
      // A two-byte character starting at the last kept byte leaves one U+FFFD.
      {"head -c 16383 /dev/zero | tr '\\0' a; printf '\\303\\251z'",
       std::string(16383, 'a') + "\xEF\xBF\xBD" + kNotice, "", true},
      {"printf 'a\\377b'",
       "a\xEF\xBF\xBD"
       "b",
       "", false},
  };
  for (const auto& test : cases) {
    auto run = shell(test.script);
    EXPECT_EQ(run.stdout_text, test.stdout_text) << test.script;
    EXPECT_EQ(run.stderr_text, test.stderr_text) << test.script;
    EXPECT_EQ(run.output_truncated, test.truncated) << test.script;
  }
}

TEST(ProcessRunner, ReportsExitCodesAndTimeOuts) {
  auto exited = shell("printf out; exit 3");
  EXPECT_EQ(exited.exit_code, 3);
  EXPECT_FALSE(exited.timed_out);

  // Standard input is at its end at once.
  EXPECT_EQ(shell("cat; printf done").stdout_text, "done");

  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the stdout pipe, so ending the shell alone would leave a reader
  // waiting for end of file for up to 30 seconds.
  auto slow = shell("printf before; sleep 30 & sleep 30", 300);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "a grandchild holding the pipe kept the run alive";
  EXPECT_TRUE(slow.timed_out);
  // A run ended by its limit has no exit code but keeps what it had printed.
  EXPECT_EQ(slow.exit_code, std::nullopt);
  EXPECT_EQ(slow.stdout_text, "before");
}

TEST(ProcessRunner, StartFailuresAreTheSystemsWords) {
  auto missing = run_process_with_timeout("/no/such/program", {}, "/", 1000);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto no_folder = run_process_with_timeout("/bin/true", {}, "/no/such/folder", 1000);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");
}

TEST(ProcessRunner, ChildrenGetOverridesButNoSecrets) {
  testing::ScopedEnv key("MENDREL_AGENT_API_KEY", "sk-secret");
  testing::ScopedEnv kept("MENDREL_RUNNER_TEST", "inherited");
  // The key expands to nothing, the ordinary variable passes through, and of two overrides for one
  // name the later wins.
  auto run =
      shell("printf '%s|%s|%s' \"$MENDREL_AGENT_API_KEY\" \"$MENDREL_RUNNER_TEST\" \"$HOME\"",
            10000, {{"HOME", "/elsewhere"}, {"HOME", "/last"}});
  EXPECT_EQ(run.stdout_text, "|inherited|/last");
}

TEST(ProcessRunner, ReadsTimeLimitsFromNumbersAndNumericTexts) {
  // Fractions are cut, not rounded, and large values are capped: 2500.9 gives 2500 and 1e9 gives
  // 120000. Zero counts as no limit, but 0.5 is above zero when tested and only then becomes 0.
  const std::vector<std::pair<Json, std::optional<std::uint64_t>>> cases = {
      {5000, 5000},
      {"2500", 2500},
      {2500.9, 2500},
      {1e9, 120000},
      {0.5, 0},
      {"+7", 7},
      {"1e3", 1000},
      {0, std::nullopt},
      {-1, std::nullopt},
      {"abc", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {"inf", std::nullopt},
      {"+-5", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(read_timeout_argument(Json{{"timeout", value}}, "timeout"), expected) << value;
  }
  EXPECT_EQ(read_timeout_argument(Json::object(), "timeout"), std::nullopt);
  EXPECT_EQ(read_timeout_argument(Json::array(), "timeout"), std::nullopt);
}

TEST(ProcessRunner, FindsExecutablesOnPath) {
  testing::TempDir dir;
  const auto bin = dir.path() / "bin";
  std::filesystem::create_directories(bin / "folder");
  // Created without execute permission, so its name matches but it must not be found; folder fails
  // for being a directory.
  std::ofstream(bin / "plain") << "";
  std::ofstream(bin / "tool") << "#!/bin/sh\n";
  std::filesystem::permissions(bin / "tool", std::filesystem::perms::owner_all);
  // The first entry does not exist, so the lookup has to go on to the second.
  testing::ScopedEnv path("PATH", "/nowhere:" + bin.string());
  EXPECT_EQ(find_executable_in_path("tool"), bin / "tool");
  EXPECT_EQ(find_executable_in_path("plain"), std::nullopt);
  EXPECT_EQ(find_executable_in_path("folder"), std::nullopt);
  EXPECT_EQ(find_executable_in_path("missing"), std::nullopt);
}

}  // namespace
}  // namespace mendrel::agent::tools
