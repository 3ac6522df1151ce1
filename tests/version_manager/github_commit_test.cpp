// The version repository and commits through the Git Data API, against the GitHub
// stand-in over a real bare repository: git itself reads back what was committed.
#include <gtest/gtest.h>

#include "fixture.h"
#include "github/account.h"
#include "platform/credential_store.h"
#include "settings/settings_store.h"
#include "support/error_of.h"
#include "support/github_stand_in.h"
#include "support/keyring_session.h"
#include "version_manager/commit.h"
#include "version_manager/repository.h"

namespace mendrel::version_manager::testing {
namespace {

using mendrel::testing::error_of;
using mendrel::testing::GitHubStandIn;
using mendrel::testing::Keyring;
using mendrel::testing::reply;
using mendrel::testing::rerun_with_keyring;
using mendrel::testing::text_reply;

constexpr const char* kToken = "gho_commit_token_7a2b9d";
// The routes and the request count below are built on this path, so it must match the login bound
// in SetUp.
constexpr const char* kRepoPath = "/repos/octocat/mendrel-version-manager";

// git's answer in the stand-in's repository, trimmed.
std::string git(const std::filesystem::path& repository, const std::string& arguments) {
  // The arguments reach the shell as written, and the path stands in single quotes, so neither may
  // hold a stray quote. Error output is merged in, so that a failure message shows what git said.
  const std::string command = "git -C '" + repository.string() + "' " + arguments + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose gives the exit status, which is zero just when git succeeded. A bare call such as the
  // fsck ones below is therefore a check in itself, even though its text is dropped.
  EXPECT_EQ(pclose(pipe), 0) << command << "\n" << output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// Runs each test in a child process that has its own keyring. A test body must begin with the
// rerun_with_keyring block and return from it, because in the parent SetUp stops early and github
// stays empty; using it there would be undefined behaviour.
class GitHubCommitTest : public VersionTest {
 protected:
  void SetUp() override {
    // Without the variable this is the parent process, which just starts the child and reports its
    // result, so it needs neither a database nor GitHub.
    if (std::getenv(mendrel::testing::kInChildVariable) == nullptr) return;
    VersionTest::SetUp();
    github.emplace();
    github->set("token", kToken);
    github->set("login", "octocat");
    // The scopes travel in a response header, not in the body. The last test replaces this answer
    // to take the repo scope away.
    github->set("GET /user", {reply(200, {{"id", 1}, {"login", "octocat"}},
                                    {{"X-OAuth-Scopes", "repo, read:user"}})});
    ASSERT_TRUE(platform::write_credential("github.token", kToken));
    // The setting holds a reference to the keyring entry written above, not the token.
    ASSERT_TRUE(settings::write_setting(state, "github.token", "keyring:github.token"));
    bind_account("octocat");
  }
  // Stores the account as JSON text in the settings. A test may call it again to change the bound
  // login halfway through.
  void bind_account(const std::string& login) {
    const Json account = {{"avatarUrl", ""}, {"connectedAt", 1}, {"id", 1},
                          {"login", login},  {"name", nullptr},  {"profileUrl", ""}};
    ASSERT_TRUE(settings::write_setting(state, "github.account", account.dump()));
  }
  std::filesystem::path bare() { return github->repository("octocat"); }
  std::size_t git_data_requests() {
    std::size_t count = 0;
    for (const auto& request : github->requests()) {
      // The slash after git leaves out reads of the repository itself, so just blob, tree, commit
      // and ref requests are counted.
      if (request["path"].get<std::string>().starts_with(std::string(kRepoPath) + "/git/")) ++count;
    }
    return count;
  }

  // Filled in SetUp, and in the child process alone.
  std::optional<GitHubStandIn> github;
};

TEST_F(GitHubCommitTest, CommitsBuildHistoryOnMainThatGitReadsBack) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) {
    EXPECT_TRUE(run->passed) << run->output;
    // The token must not leak into what the child prints, failure messages included.
    EXPECT_EQ(run->output.find(kToken), std::string::npos);
    return;
  }
  // Nothing to commit yet: the repository is created all the same, once.
  auto empty = version_manager_commit_and_push(state, "");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(Json(*empty)["pushed"], false);
  // Without a commit the key is absent, not null.
  EXPECT_FALSE(Json(*empty).contains("commitOid"));
  EXPECT_EQ(Json(*empty)["status"]["repository"]["owner"], "octocat");
  EXPECT_EQ(Json(*empty)["status"]["repository"]["private"], true);
  EXPECT_EQ(Json(*empty)["status"]["shadowRepositoryReady"], true);
  auto creations = github->requests_of("POST", "/user/repos");
  ASSERT_EQ(creations.size(), 1u);
  // With auto_init false the new repository has no commit and no branch, which is why the first
  // version below has no parent.
  EXPECT_EQ(Json::parse(creations[0]["body"].get<std::string>()),
            Json({{"auto_init", false}, {"name", "mendrel-version-manager"}, {"private", true}}));
  EXPECT_EQ(creations[0]["headers"]["Content-Type"], "application/json");

  add_folder("Notes");
  const auto intro = write("Notes/intro.md", "# Intro\n\nFirst words.\n");
  const auto plan = write("Notes/deep/plan.md", "- one\n- two\n");
  const std::string intro_path = sync(intro);
  const std::string plan_path = sync(plan);

  auto first = version_manager_commit_and_push(state, "  First version  ");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(Json(*first)["pushed"], true);
  const std::string first_sha = Json(*first)["commitOid"];
  EXPECT_EQ(Json(*first)["status"]["pendingChangeCount"], 0);
  EXPECT_EQ(github->requests_of("POST", "/user/repos").size(), 1u);
  EXPECT_EQ(git(bare(), "rev-parse main"), first_sha);
  // The format prints the subject, a tab and the parent ids. Nothing after the tab means a root
  // commit, and the subject shows that the spaces around the message were trimmed.
  EXPECT_EQ(git(bare(), "log --format=%s%x09%P main"), "First version\t");
  EXPECT_EQ(git(bare(), "show main:" + intro_path), "# Intro\n\nFirst words.");
  // git lists paths in byte order: files/deep/plan.md, files/intro.md, then manifest.json. The
  // manifest's folder is found by cutting the document path at /files/.
  EXPECT_EQ(git(bare(), "ls-tree -r --name-only main"),
            plan_path + "\n" + intro_path + "\n" +
                intro_path.substr(0, intro_path.find("/files/")) + "/manifest.json");
  git(bare(), "fsck --strict");
  // A successful push must also record the new hashes locally, or the same files would show as
  // pending again.
  EXPECT_TRUE(list_managed_changes(state).value().empty());

  // A change and a removed copy: one commit on top, by a fast-forward.
  write("Notes/intro.md", "# Intro\n\nSecond words.\n");
  sync(intro);
  // Removes the shadow copy and leaves the document in Notes alone: the commit compares the shadow
  // tree with the recorded state, so this counts as a deletion.
  std::filesystem::remove(shadow(plan_path));
  const std::size_t before = git_data_requests();
  // A message of nothing but spaces falls back to the standard subject expected below.
  auto second = version_manager_commit_and_push(state, "   ");
  ASSERT_TRUE(second) << second.error();
  // Two blobs (the document and its manifest), none for the deletion.
  EXPECT_EQ(git_data_requests() - before, 2 + 5u);
  EXPECT_EQ(git(bare(), "log --format=%s%x09%P main"),
            "Update Mendrel markdown versions\t" + first_sha + "\nFirst version\t");
  EXPECT_EQ(git(bare(), "show main:" + intro_path), "# Intro\n\nSecond words.");
  EXPECT_EQ(git(bare(), "ls-tree -r --name-only main").find(plan_path), std::string::npos);
  const auto moves = github->requests_of("PATCH", std::string(kRepoPath) + "/git/refs/heads/main");
  // One move after two commits: the first commit found no main and had to create it.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(Json::parse(moves[0]["body"].get<std::string>())["force"], false);
  git(bare(), "fsck --strict");
  // The deleted path must leave the recorded state, or it would be reported as a deletion again.
  EXPECT_FALSE(load_version_local_state(state).value().committed_files.contains(plan_path));

  // A branch read that lags behind makes a move that is not a fast-forward: refused.
  write("Notes/intro.md", "# Intro\n\nThird words.\n");
  sync(intro);
  // main is already at the second commit, but this answer names the first. The new commit then
  // gets the first as its parent and does not descend from the real tip, so an unforced move
  // fails.
  github->set(std::string("GET ") + kRepoPath + "/git/ref/heads/main",
              {reply(200, {{"object", {{"sha", first_sha}}}})});
  EXPECT_EQ(error_of(version_manager_commit_and_push(state, "late")),
            "Update is not a fast forward (GitHub status 422)");
  EXPECT_EQ(git(bare(), "rev-list --count main"), "2");
  // The document and its manifest are still pending: a refused push must not record anything as
  // committed.
  EXPECT_EQ(list_managed_changes(state).value().size(), 2u);
}

// Breaks one request at a time and checks the message that reaches the caller. The order of setup
// matters: the base commit makes main exist, and the edit after it leaves something to commit, so
// every attempt can get as far as the broken step.
TEST_F(GitHubCommitTest, EachStepAnswersItsOwnFallback) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) {
    EXPECT_TRUE(run->passed) << run->output;
    return;
  }
  add_folder("Notes");
  sync(write("Notes/a.md", "a\n"));
  ASSERT_TRUE(version_manager_commit_and_push(state, "base"));
  sync(write("Notes/a.md", "b\n"));

  const std::string git_path = std::string(kRepoPath) + "/git/";
  struct Case {
    std::string route;
    Json reply;
    std::string expected;
  };
  // A message in GitHub's reply is shown with the status, as in the Bad credentials case; an empty
  // body, HTML or a null message gives the step's own text instead. A success without the needed
  // field is an error too. In the second case a ref read answering {} counts as a missing branch,
  // so the commit goes on to create main, which exists, and gets status 422.
  const Case cases[] = {
      {"GET " + git_path + "ref/heads/main", text_reply(500, "oops"),
       "Unable to inspect the GitHub version branch. (GitHub status 500)"},
      {"GET " + git_path + "ref/heads/main", text_reply(200, "{}"),
       "Reference already exists (GitHub status 422)"},
      {"POST " + git_path + "blobs", text_reply(500, ""),
       "Unable to create a GitHub blob. (GitHub status 500)"},
      {"POST " + git_path + "blobs", text_reply(201, "  "), "GitHub did not return a blob SHA."},
      {"POST " + git_path + "trees", text_reply(502, "<html>"),
       "Unable to create the GitHub version tree. (GitHub status 502)"},
      {"POST " + git_path + "trees", text_reply(201, R"({"url":"x"})"),
       "GitHub did not return a tree SHA."},
      {"POST " + git_path + "commits", reply(500, {{"message", nullptr}}),
       "Unable to create the GitHub version commit. (GitHub status 500)"},
      {"POST " + git_path + "commits", reply(201, {{"sha", "c"}, {"tree", Json::object()}}),
       "GitHub did not return a commit SHA."},
      {"PATCH " + git_path + "refs/heads/main", text_reply(500, ""),
       "Unable to update the GitHub version branch. (GitHub status 500)"},
      {"GET " + std::string(kRepoPath), reply(401, {{"message", "Bad credentials"}}),
       "Bad credentials (GitHub status 401)"},
      {"GET " + std::string(kRepoPath), text_reply(403, ""),
       "Unable to inspect the GitHub version management repository. (GitHub status 403)"},
      {"GET " + std::string(kRepoPath), text_reply(200, ""),
       "GitHub did not return the version management repository."},
      {"GET " + std::string(kRepoPath), reply(200, {{"private", false}}),
       "GitHub repository mendrel-version-manager already exists but is not private."},
      {"GET " + std::string(kRepoPath),
       reply(200, {{"private", true}, {"owner", {{"login", "../x"}}}}),
       "GitHub account metadata is incomplete."},
  };
  for (const auto& c : cases) {
    github->set(c.route, {c.reply});
    EXPECT_EQ(error_of(version_manager_commit_and_push(state, "m")), c.expected) << c.route;
    github->set(c.route, Json::array());
  }
  // A commit read of an existing head has its own texts.
  const std::string sha = git(bare(), "rev-parse main");
  for (const auto& [reply_value, expected] : std::vector<std::pair<Json, std::string>>{
           {text_reply(404, ""),
            "Unable to inspect the GitHub version commit. (GitHub status 404)"},
           {text_reply(200, R"({"sha":"x"})"), "GitHub did not return the current commit."}}) {
    github->set("GET " + git_path + "commits/" + sha, {reply_value});
    EXPECT_EQ(error_of(version_manager_commit_and_push(state, "m")), expected);
  }
  // Some attempts got as far as creating blobs, trees or commits, but rev-list counts just what
  // main reaches: the base commit.
  EXPECT_EQ(git(bare(), "rev-list --count main"), "1");
}

TEST_F(GitHubCommitTest, TheRepositoryNeedsABoundAccountWithTheRepoScope) {
  if (auto run = rerun_with_keyring(Keyring::unlocked)) {
    EXPECT_TRUE(run->passed) << run->output;
    return;
  }
  // An existing private repository is found, not created; the reply's owner wins.
  github->set("GET /repos/octocat/mendrel-version-manager",
              {reply(200, {{"private", true}, {"owner", {{"login", "Octo-Org"}}}})});
  auto status = version_manager_ensure_repository(state);
  ASSERT_TRUE(status) << status.error();
  // The owner in the reply replaces the bound login in both URLs, while localPath depends on the
  // database's place alone.
  EXPECT_EQ(Json(*status)["repository"],
            Json({{"htmlUrl", github->origin() + "/Octo-Org/mendrel-version-manager"},
                  {"localPath", path_to_string(version_manager_dir(state) / "repo")},
                  {"name", "mendrel-version-manager"},
                  {"owner", "Octo-Org"},
                  {"private", true},
                  {"remoteUrl", github->origin() + "/Octo-Org/mendrel-version-manager.git"}}));
  EXPECT_TRUE(github->requests_of("POST", "/user/repos").empty());

  // Marks where the refusals begin, so that the loop at the end skips the successful lookup above.
  const std::size_t sent = github->requests().size();
  // Put into a request path, this login would lead to another endpoint, so it must be refused
  // before a path is built.
  bind_account("octo/../../user");
  EXPECT_EQ(error_of(version_manager_ensure_repository(state)),
            "GitHub account metadata is incomplete.");
  // The name public_repo contains repo, so a plain text search would accept it; scopes have to be
  // compared whole.
  github->set("GET /user",
              {reply(200, {{"id", 1}, {"login", "octocat"}}, {{"X-OAuth-Scopes", "public_repo"}})});
  bind_account("octocat");
  EXPECT_EQ(error_of(version_manager_ensure_repository(state)),
            "Rebind GitHub with the repo scope before enabling version management.");
  // The JSON text null stands for no bound account, although the setting itself exists.
  ASSERT_TRUE(settings::write_setting(state, "github.account", "null"));
  EXPECT_EQ(error_of(version_manager_ensure_repository(state)),
            "Bind a GitHub account before enabling version management.");
  // Refused before GitHub is asked for anything but the token check.
  const Json all = github->requests();
  for (std::size_t i = sent; i < all.size(); ++i) EXPECT_EQ(all[i]["path"], "/user");
}

}  // namespace
}  // namespace mendrel::version_manager::testing
