// The small rules of the binding: the client id, the transient test, the scopes
// header, logins and the polling wait.
#include <gtest/gtest.h>

#include <fstream>

#include "github/account.h"
#include "github/attempts.h"
#include "github/binding.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mendrel::github {
namespace {

using testing::ScopedEnv;

// Runs the lookup with this environment value and this ".env" in the working folder.
std::optional<std::string> client_id_with(const std::optional<std::string>& environment,
                                          const std::optional<std::string>& dotenv) {
  // The working folder belongs to the whole process, so it is put back before the return. That
  // also means the temporary folder is no longer the current one when its destructor runs.
  testing::TempDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the lookup reads it.
  if (dotenv) std::ofstream(".env") << *dotenv;
  ScopedEnv variable("MENDREL_GITHUB_CLIENT_ID", environment);
  auto id = github_client_id();
  std::filesystem::current_path(old);
  return id;
}

TEST(GitHubRules, ClientIdComesFromTheEnvironmentThenDotEnvNeverBlank) {
  // The environment wins over the file and is trimmed. A value of blanks alone counts as unset,
  // which lets the quoted file value through in the next case.
  EXPECT_EQ(client_id_with("  Iv1.env  ", "MENDREL_GITHUB_CLIENT_ID=Iv1.file\n"), "Iv1.env");
  EXPECT_EQ(client_id_with("   ", "# comment\nMENDREL_GITHUB_CLIENT_ID = \"Iv1.file\"\n"),
            "Iv1.file");
  // The first line with the name decides even when its value is empty; the later Iv1.later is not
  // tried.
  EXPECT_EQ(client_id_with(std::nullopt,
                           "MENDREL_GITHUB_CLIENT_ID=\nMENDREL_GITHUB_CLIENT_ID=Iv1.later\n"),
            std::nullopt);
  EXPECT_EQ(client_id_with(std::nullopt, std::nullopt), std::nullopt);
}

TEST(GitHubRules, TransientFailuresAreTheNetworksOrItsTimeOuts) {
  for (int status : {408, 504, 511}) {
    EXPECT_TRUE(failed_attempt("x", status).error().transient) << status;
  }
  for (int status : {400, 401, 500, 502, 503}) {
    EXPECT_FALSE(failed_attempt("x", status).error().transient) << status;
  }
  // Without a status the failure is not transient, even if its text speaks of a time-out: the
  // wording is not searched.
  EXPECT_FALSE(failed_attempt("Connection timed out (network, DNS)").error().transient);
}

TEST(GitHubRules, ScopesAreTrimmedCommaSeparatedVisibleAscii) {
  using Scopes = std::vector<std::string>;
  EXPECT_EQ(parse_scopes("read:user,  repo ,,"), (Scopes{"read:user", "repo"}));
  EXPECT_EQ(parse_scopes("\trepo\t,gist"), (Scopes{"repo", "gist"}));
  EXPECT_EQ(parse_scopes(""), Scopes{});
  // One control or non-ASCII byte empties the whole list, including the good "repo" before it,
  // while blank entries are merely dropped.
  EXPECT_EQ(parse_scopes("repo,\x01gist"), Scopes{});
  EXPECT_EQ(parse_scopes("repo,r\xC3\xA9po"), Scopes{});
}

TEST(GitHubRules, LoginsFollowGitHubsRule) {
  for (const std::string& login :
       std::vector<std::string>{"octocat", "a", "mona-lisa", "A1-b2-C3", std::string(39, 'x')}) {
    EXPECT_TRUE(is_github_login(login)) << login;
  }
  // The length is passed for "a\0b" because a plain literal would stop at the null byte and test
  // the valid login "a". Thirty-nine characters are allowed and forty are not.
  for (const std::string& login :
       std::vector<std::string>{"", "-a", "a-", "a--b", "a/b", "../x", "a b", "a.b", "a_b",
                                std::string(40, 'x'), std::string("a\0b", 3)}) {
    EXPECT_FALSE(is_github_login(login)) << login;
  }
}

TEST(GitHubRules, EachPollWaitsTheIntervalAtLeastASecondAndEndsAtExpiry) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The arguments are the interval in seconds, then the present and the expiry in milliseconds. At
  // 897,000 of 900,000 a ten-second interval is cut to the 3,000 left.
  EXPECT_EQ(poll_wait_millis(5, 0, 900'000), 5'000);
  EXPECT_EQ(poll_wait_millis(0, 0, 900'000), 1'000);
  EXPECT_EQ(poll_wait_millis(-7, 0, 900'000), 1'000);
  EXPECT_EQ(poll_wait_millis(10, 897'000, 900'000), 3'000);
  // The largest interval times 1,000 would overflow 64 bits, so the product has to saturate. Once
  // expiry has passed the wait is 0, not negative.
  EXPECT_EQ(poll_wait_millis(max, 0, max), max);
  EXPECT_EQ(poll_wait_millis(max, 5, 4), 0);
}

}  // namespace
}  // namespace mendrel::github
