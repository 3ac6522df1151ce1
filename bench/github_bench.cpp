// GitHub timings against the stand-in (tests/github/github_stand_in.py) on 127.0.0.1:
// the round trip of another command while `github_complete_binding` polls, and a
// commit of 200 changed documents through the Git Data API with its request count.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "bench/best_time.h"
#include "github/binding.h"
#include "main/dispatcher.h"
#include "platform/headless/shell_headless.h"
#include "tests/support/github_stand_in.h"
#include "version_manager/changes.h"
#include "version_manager/commit.h"
#include "version_manager/document_sync.h"
#include "workspace/folders.h"

namespace {

using namespace mendrel;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

template <class T>
T checked(Result<T> result, const char* what) {
  if (result) return std::move(*result);
  std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Calls a command as the page does; the answer arrives whenever the command gives it.
std::future<bool> dispatch(platform::App& app, const std::string& command, Json args) {
  // Shared because both callbacks need the promise and may run after this function has returned. A
  // promise takes one value only, so a command has to call either resolve or reject, and only
  // once.
  auto answered = std::make_shared<std::promise<bool>>();
  platform::Invocation call;
  call.command = command;
  call.args = std::move(args);
  call.app = &app;
  call.resolve = [answered](std::string) { answered->set_value(true); };
  call.reject = [answered](Json) { answered->set_value(false); };
  commands::dispatch_command(call);
  return answered->get_future();
}

// Starts the binding command without waiting, then sends 20 other commands one after another. The
// callers only wait and do not look at the bool, so a rejected command counts as a round trip too.
void measure_binding_round_trip(const AppState& state, testing::GitHubStandIn& github,
                                const std::filesystem::path& root) {
  platform::AppBuilder builder;
  platform::HeadlessApp app({}, builder, root / "app");
  app.manage(std::make_shared<AppState>(state));
  auto bindings = std::make_shared<github::GitHubBindingState>();
  app.manage(bindings);
  // Three polls a second apart, then GitHub refuses: the command ends without a keyring.
  github.set("POST /login/oauth/access_token",
             {testing::reply(200, {{"error", "authorization_pending"}}),
              testing::reply(200, {{"error", "authorization_pending"}}),
              testing::reply(200, {{"error", "access_denied"}})});
  // The key is the session id that the command below sends, so the entry is put in place before
  // the dispatch.
  bindings->sessions["bench"] = {"Iv1.bench", "device", std::numeric_limits<std::int64_t>::max(),
                                 1};
  const auto start = Clock::now();
  auto binding = dispatch(app, "github_complete_binding", {{"sessionId", "bench"}});
  double worst = 0;
  for (int call = 0; call < 20; ++call) {
    const auto sent = Clock::now();
    dispatch(app, "version_manager_list_managed_changes", Json::object()).wait();
    // The slowest call is kept because an average would hide a single blocked one: 19 calls of 1
    // ms and one of 900 ms average 46 ms but report 900.
    worst = std::max(worst, ms_since(sent));
  }
  // The invocation holds a plain pointer to app, so this function must not return before the
  // command has answered.
  binding.wait();
  std::printf(
      "binding polled for %.0f ms; 20 other commands meanwhile, slowest round trip %.2f ms\n",
      ms_since(start), worst);
}

}  // namespace

int main() {
  // Two levels up from this source file is the source folder. The final 1 replaces a value already
  // in the environment.
  setenv("MENDREL_SOURCE_DIR", std::filesystem::path(__FILE__).parent_path().parent_path().c_str(),
         1);
  const char* base = std::getenv("MENDREL_TEST_TMP");
  const auto root = std::filesystem::path(base ? base : "/var/tmp") / "mendrel-github-bench";
  std::filesystem::remove_all(root);
  auto state = checked(initialize_database(root / "data" / "bench.sqlite"), "database");
  testing::GitHubStandIn github;
  github.set("login", "bench");

  measure_binding_round_trip(state, github, root);

  const auto folder = root / "Notes";
  std::filesystem::create_directories(folder);
  checked(workspace::workspace_add_folders(state, {folder.string()}), "adding the folder");
  // Each round rewrites the same 200 files with another version word, so every document differs
  // from the round before.
  auto write_all = [&](const std::string& version) {
    for (int file = 0; file < 200; ++file) {
      const auto path = folder / ("note " + std::to_string(file) + ".md");
      // The temporary stream closes at the end of this statement, so the file is complete on disk
      // before the sync call below is given its path.
      std::ofstream(path) << "# Note " << file << "\n\nA managed document, " << version << ".\n";
      checked(version_manager::version_manager_sync_markdown_file(state, path.string()), "sync");
    }
  };
  // Created through the REST layer as the commit command would, then one first commit.
  github.set("POST /user/repos", Json::array());
  http::Request create("POST", github.origin() + "/user/repos");
  create.body = R"({"name":"mendrel-version-manager","private":true})";
  http::send(create);
  const version_manager::VersionRepositoryRecord repository{"bench", "mendrel-version-manager", "",
                                                            "", ""};
  // Lists the changes and pushes them in one step, so the timed commit includes the listing. The
  // count is returned with the commit for the printed line.
  auto commit_pending = [&](const char* message) {
    auto changes = checked(version_manager::list_managed_changes(state), "changes");
    return std::pair(changes.size(), checked(version_manager::push_version_commit(
                                                 state, "token", repository, changes, message),
                                             "commit"));
  };
  write_all("first");
  commit_pending("first");
  write_all("second");
  const std::size_t before = github.requests().size();
  const auto start = Clock::now();
  const auto [changed, commit] = commit_pending("second");
  const double elapsed = ms_since(start);
  std::printf(
      "commit of %zu changed files (200 documents and their manifest): %zu requests, "
      "%.0f ms\n",
      changed, github.requests().size() - before, elapsed);
  std::filesystem::remove_all(root);
}
