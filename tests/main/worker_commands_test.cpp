// Commands that wait run on the application's worker set: while one waits on a
// server that never answers or on a child program that never ends, the window's
// other commands answer, and the exit hook stops and joins it within its bound.
// Work under way at exit sends nothing to the window afterwards.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "agent/message_stream.h"
#include "base/endpoints.h"
#include "base/unique_fd.h"
#include "config/app_config.h"
#include "main/startup.h"
#include "platform/headless/shell_headless.h"
#include "platform/worker_set.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "workspace/drafts.h"
#include "workspace/folders.h"
#include "workspace/watcher.h"

namespace mendrel::startup {
namespace {

using platform::Json;

// A listener whose connections wait in its backlog: nothing is ever answered.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The port stays zero, so bind picks a free one and getsockname reads back which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_.get(), 8);
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // True once a connection waits.
  bool reached() {
    // A listening socket turns readable when a connection is queued. Nothing accepts it here, so
    // it stays queued. After 10 seconds without one, poll returns 0 and the answer is false.
    pollfd waiting{socket_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 10000) == 1;
  }

 private:
  base::UniqueFd socket_;
  std::uint16_t port_ = 0;
};

class WorkerCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    endpoints::RemoteEndpoints loopback;
    loopback.allow_loopback = true;
    endpoints::replace(loopback);
  }
  static void TearDownTestSuite() { endpoints::replace({}); }

  // Builds and starts a new application over the same data directory at each call. The check is an
  // EXPECT because an ASSERT cannot be used in a function that returns a value.
  std::unique_ptr<platform::HeadlessApp> start_app() {
    const config::EmbeddedAssetTable no_assets;
    auto context = config::shell_context(config::build_generated_context(no_assets));
    auto app = std::make_unique<platform::HeadlessApp>(
        std::move(context),
        build_app_builder(std::make_shared<main_window::WindowMaximizedStates>()),
        temp_.path() / "data");
    EXPECT_TRUE(app->start());
    return app;
  }

  testing::TempDir temp_;
};

// Each case starts a command that cannot finish, waits until it is really blocked, and then checks
// three things: another command still answers, the exit returns within its limit, and no worker is
// left running.
TEST_F(WorkerCommands, OneWaitingDelaysNoOtherCommandAndExitEndsItWithinItsBound) {
  SilentServer silent;
  const auto pandoc = temp_.path() / "pandoc";
  const auto pandoc_started = temp_.path() / "pandoc-started";
  // The script leaves a marker file to show it has started. Then exec replaces the shell with
  // sleep, so the sleeping program is the started child itself and not a grandchild.
  std::ofstream(pandoc) << "#!/bin/sh\ntouch '" << pandoc_started.string() << "'\nexec sleep 600\n";
  std::filesystem::permissions(pandoc, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(temp_.path() / "out");
  // Polls for up to 1000 times 10 ms, about 10 seconds. Removing the marker answers whether it was
  // there and also clears it, so the next pandoc case cannot mistake the old marker for its own.
  auto pandoc_waits = [&] {
    for (int tries = 0; tries < 1000 && !std::filesystem::exists(pandoc_started); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::remove(pandoc_started);
  };
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::function<bool()> waiting;
  };
  const Case cases[] = {
      {"the update check on a silent feed", "app_check_for_updates", Json::object(),
       [&] { return silent.reached(); }},
      {"a Word export on a pandoc that never ends", "workspace_export_markdown",
       Json{{"request",
             {{"filePath", (temp_.path() / "out" / "long.docx").string()},
              {"format", "docx"},
              {"markdown", "# Long\n"}}}},
       pandoc_waits},
      {"the pandoc probe on a pandoc that never ends", "workspace_check_pandoc", Json::object(),
       pandoc_waits},
  };
  // Both variables are set before the first application starts and stay set until the test ends,
  // so they cover every case.
  const testing::ScopedEnv feed("MENDREL_UPDATE_RELEASE_API_URL", silent.url("/feed"));
  const testing::ScopedEnv pandoc_path("MENDREL_PANDOC_PATH", pandoc.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = start_app();
    auto waiting = app->begin_invoke(c.command, c.args);
    // Without this wait the exit could come before the command has reached its server or child,
    // and the test would measure nothing.
    ASSERT_TRUE(c.waiting());
    EXPECT_TRUE(app->invoke("app_get_info", Json::object()).ok);
    // The other command has answered by now while this one still has no outcome, so the two did
    // not run one after the other.
    EXPECT_FALSE(waiting->outcome());

    const auto exit_began = std::chrono::steady_clock::now();
    on_run_event(*app, platform::RunEventKind::Exit);
    EXPECT_LT(std::chrono::steady_clock::now() - exit_began, platform::kWorkerExitLimit);
    // A short exit alone could mean that the worker was left behind; a count of zero shows that it
    // has ended.
    EXPECT_EQ(app->try_state<platform::WorkerSet>()->running(), 0u);
  }
}

// Whether an event of that name reaches the window within a few seconds.
bool event_arrives(platform::HeadlessApp& app, const std::string& name) {
  // 500 tries with 10 ms between them give about 5 seconds. Events with other names are taken out
  // and dropped on the way.
  for (int tries = 0; tries < 500; ++tries) {
    app.drain();
    for (const auto& event : app.take_events()) {
      if (event.name == name) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Each case brings work under way, exits within the limit, throws away what was sent up to then,
// and then provokes the work again. An event found after that was sent too late and fails the
// test.
TEST_F(WorkerCommands, AtExitAnAgentRequestAndAWatcherEndWithinTheBoundAndSendNothingMore) {
  SilentServer model;
  const testing::ScopedEnv base_url("MENDREL_AGENT_BASE_URL", model.url("/api/v1"));
  const testing::ScopedEnv key("MENDREL_AGENT_API_KEY", "test-key");
  const auto folder = temp_.path() / "ws";
  const auto document = folder / "open.md";
  std::filesystem::create_directories(folder);
  std::ofstream(document) << "one";
  struct Case {
    std::string name;
    // Returns once the work is under way.
    std::function<void(platform::HeadlessApp&)> begin;
    // After the exit: what would make the work send something, and what it must have let go.
    std::function<void(platform::HeadlessApp&)> after_exit;
  };
  const Case cases[] = {
      {"an agent request waiting on its model",
       [&](platform::HeadlessApp& app) {
         auto sessions = app.invoke("agent_list_sessions", Json::object());
         ASSERT_TRUE(sessions.ok) << sessions.error.dump();
         // The message goes to the first session listed, so a fresh application must list at least
         // one.
         const Json payload = {{"message", "Hello?"},
                               {"model", "lite"},
                               {"sessionId", Json::parse(sessions.json_text)[0]["id"]}};
         ASSERT_TRUE(
             app.invoke("agent_start_message_stream", {{"requestId", "r1"}, {"payload", payload}})
                 .ok);
         ASSERT_TRUE(model.reached());
       },
       [](platform::HeadlessApp& app) {
         auto streams = app.try_state<agent::AgentStreamState>();
         // The exit must also clear the stream's own records: no worker counted and no request
         // left in the table, which is read under its mutex.
         EXPECT_EQ(streams->running_workers.load(), 0);
         std::lock_guard lock(streams->mutex);
         EXPECT_TRUE(streams->requests.empty());
       }},
      {"a watcher polling an open document",
       [&](platform::HeadlessApp& app) {
         ASSERT_TRUE(
             workspace::workspace_add_folders(*app.try_state<AppState>(), {folder.string()}));
         ASSERT_TRUE(
             app.invoke("workspace_set_markdown_watch_paths", {{"filePaths", {document.string()}}})
                 .ok);
         // Gives the watcher time to see the old text before it changes. The new text also has
         // another length, so the change does not show in the file time alone.
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         std::ofstream(document) << "two, longer";
         // The arrival of the event proves that the watcher is running; otherwise its silence
         // after the exit would prove nothing.
         ASSERT_TRUE(event_arrives(app, workspace::kMarkdownFileChangedEvent));
       },
       [&](platform::HeadlessApp&) {
         std::ofstream(document) << "three, longer still";
         // Past the watcher's poll and settling pause.
         std::this_thread::sleep_for(std::chrono::milliseconds(800));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = start_app();
    c.begin(*app);
    // A failed ASSERT inside begin leaves only that function, so the test has to stop itself here.
    if (HasFatalFailure()) return;

    const auto exit_began = std::chrono::steady_clock::now();
    on_run_event(*app, platform::RunEventKind::Exit);
    EXPECT_LT(std::chrono::steady_clock::now() - exit_began, platform::kWorkerExitLimit);
    EXPECT_EQ(app->try_state<platform::WorkerSet>()->running(), 0u);
    app->drain();
    (void)app->take_events();  // what the work sent while it was being stopped
    c.after_exit(*app);
    // What was sent during the stop has been taken already, so an event found now came from after
    // the exit.
    app->drain();
    for (const auto& event : app->take_events()) ADD_FAILURE() << "sent after exit: " << event.name;
  }
}

// Writing a long document or its draft holds no other command: the text is written by a
// worker, and a write under way when the application exits is finished before the exit
// ends, so no text is lost.
TEST_F(WorkerCommands, SavesAndDraftsAnswerFromWorkersAndExitFinishesThem) {
  const auto folder = temp_.path() / "ws";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "long.md") << "old";
  // 4 << 20 is 4,194,304 characters, long enough for the write to be still under way when the
  // outcome is checked right after the start.
  const std::string text(4 << 20, 'x');
  auto file_text = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  struct Case {
    std::string name;
    std::string command;
    Json args;
    // Reads the text back from where the command put it, after the exit: from the file, or from
    // the draft store.
    std::function<std::string(platform::HeadlessApp&)> stored;
  };
  const Case cases[] = {
      {"a save", "workspace_save_markdown",
       Json{{"filePath", (folder / "long.md").string()}, {"content", text}},
       [&](platform::HeadlessApp&) { return file_text(folder / "long.md"); }},
      {"a save as", "workspace_save_markdown_as",
       Json{{"parentPath", folder.string()}, {"name", "new.md"}, {"content", text}},
       [&](platform::HeadlessApp&) { return file_text(folder / "new.md"); }},
      {"a draft", "workspace_keep_draft",
       Json{{"filePath", (folder / "long.md").string()}, {"name", "long.md"}, {"content", text}},
       [](platform::HeadlessApp& app) {
         auto drafts = workspace::list_drafts(*app.try_state<workspace::DraftStore>());
         // A failed listing or a number of drafts other than one gives an empty text, whose size
         // fails the comparison.
         return drafts && drafts->size() == 1 ? drafts->front().content : std::string();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = start_app();
    ASSERT_TRUE(workspace::workspace_add_folders(*app->try_state<AppState>(), {folder.string()}));
    auto waiting = app->begin_invoke(c.command, c.args);
    // No outcome yet: the command has returned control before its text was written.
    EXPECT_FALSE(waiting->outcome());
    EXPECT_TRUE(app->invoke("app_get_info", Json::object()).ok);

    on_run_event(*app, platform::RunEventKind::Exit);
    // The file starts with the three characters "old", so a save lost at exit would give 3 here
    // and one cut short would give less than 4,194,304.
    EXPECT_EQ(c.stored(*app).size(), text.size());
    // Clears the file of the "save as" case; in the other cases there is nothing to remove, which
    // is no error.
    std::filesystem::remove(folder / "new.md");
  }
}

}  // namespace
}  // namespace mendrel::startup
