/*
 * Checks the start of the app on headless windows, from choosing the database path to the upkeep
 * of the main window. The database name comes from the environment and is resolved against the
 * data folder; setup then creates the database, stores the AppState and leaves the window hidden
 * until a timer reveals it. Tests build an app with make_app(), call start(), and use drain() to
 * let that timer run. The later tests call the main-window handlers directly for a second launch,
 * maximized changes and a missing configuration.
 */
#include "main/startup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "database/database.h"
#include "platform/headless/shell_headless.h"
#include "support/temp_dir.h"

namespace mendrel::startup {
namespace {

using platform::HeadlessApp;
using platform::HeadlessWindow;

TEST(DatabasePath, NameRule) {
  const std::filesystem::path folder = "/home/u/.local/share/app.mendrel.desktop";
  struct Case {
    std::optional<std::string> name;
    std::string expected;
  };
  // A relative name is joined to the folder and an absolute one replaces it. The empty name leaves
  // the folder with a trailing slash instead of falling back to the default, and blanks are kept
  // as they are.
  const Case cases[] = {
      {std::nullopt, folder.string() + "/mendrel.sqlite"},
      {"other.sqlite", folder.string() + "/other.sqlite"},
      {"data/nested/x.db", folder.string() + "/data/nested/x.db"},
      {"/srv/elsewhere.db", "/srv/elsewhere.db"},
      {"", folder.string() + "/"},
      {" spaced .db", folder.string() + "/ spaced .db"},
      // Drive letters and UNC prefixes have no meaning here: they are relative names.
      {"C:\\data\\x.db", folder.string() + "/C:\\data\\x.db"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(database_path(folder, c.name).string(), c.expected) << c.name.value_or("<unset>");
  }
}

TEST(DatabasePath, EnvironmentValueThatIsNotUtf8CountsAsUnset) {
  // The byte 0xff cannot occur in UTF-8. The whole value is dropped rather than repaired, whereas
  // an empty value, tested next, still counts as set.
  setenv("MENDREL_DB_NAME", "bad\xff.db", 1);
  EXPECT_EQ(database_name_from_environment(), std::nullopt);
  setenv("MENDREL_DB_NAME", "", 1);
  EXPECT_EQ(database_name_from_environment(), std::string());
  setenv("MENDREL_DB_NAME", "  x.db ", 1);
  EXPECT_EQ(database_name_from_environment(), std::string("  x.db "));
  unsetenv("MENDREL_DB_NAME");
  EXPECT_EQ(database_name_from_environment(), std::nullopt);
}

class StartupTest : public ::testing::Test {
 protected:
  // The environment belongs to the process, so the variable is cleared here, where it also happens
  // after a failed ASSERT.
  void TearDown() override { unsetenv("MENDREL_DB_NAME"); }

  // Returns an app that has not been started, so a test can set the environment first. Calls
  // within one test share the same data folder.
  std::unique_ptr<HeadlessApp> make_app() {
    const config::EmbeddedAssetTable no_assets;
    auto context = config::shell_context(config::build_generated_context(no_assets));
    auto builder = build_app_builder(std::make_shared<main_window::WindowMaximizedStates>());
    return std::make_unique<HeadlessApp>(std::move(context), std::move(builder),
                                         temp_.path() / "data");
  }
  HeadlessWindow& main_window(HeadlessApp& app) {
    // Needs an existing window, as the result of the lookup is dereferenced unchecked.
    return static_cast<HeadlessWindow&>(*app.get_window("main"));
  }

  testing::TempDir temp_;
};

TEST_F(StartupTest, SetupCreatesTheDatabaseAndRevealsTheFramelessWindow) {
  auto app = make_app();
  ASSERT_TRUE(app->start());
  auto& window = main_window(*app);
  EXPECT_FALSE(window.decorations);
  // The window exists after start() but is still hidden; it appears when drain() runs the timer.
  EXPECT_FALSE(window.visible);
  auto state = app->try_state<AppState>();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->database_path, temp_.path() / "data" / "mendrel.sqlite");
  EXPECT_TRUE(std::filesystem::exists(state->database_path));
  app->drain();  // the reveal timer
  EXPECT_TRUE(window.visible);
  // The timed reveal shows the window without taking the focus, unlike a second launch.
  EXPECT_FALSE(window.focused);
}

TEST_F(StartupTest, RelativeAndAbsoluteDatabaseNames) {
  setenv("MENDREL_DB_NAME", "nested/dir/test.sqlite", 1);
  auto app = make_app();
  ASSERT_TRUE(app->start());
  // Neither nested nor dir existed, so setup creates missing parent folders.
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "data/nested/dir/test.sqlite"));

  const auto absolute = temp_.path() / "elsewhere" / "abs.sqlite";
  setenv("MENDREL_DB_NAME", absolute.c_str(), 1);
  auto second = make_app();
  ASSERT_TRUE(second->start());
  // The absolute name wins over the data folder, which is the same for both apps.
  EXPECT_EQ(second->try_state<AppState>()->database_path, absolute);
}

TEST_F(StartupTest, DatabaseThatCannotBeCreatedFailsSetup) {
  // A regular file stands where the parent folder would have to be, so that folder cannot be made.
  std::ofstream(temp_.path() / "blocker") << "a file where a folder is needed";
  setenv("MENDREL_DB_NAME", (temp_.path() / "blocker" / "x.sqlite").c_str(), 1);
  auto app = make_app();
  auto started = app->start();
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
  EXPECT_FALSE(app->try_state<AppState>());
  // The window is there even though setup failed, but it stays hidden, and no AppState was stored.
  EXPECT_FALSE(main_window(*app).visible);

  setenv("MENDREL_DB_NAME", "", 1);  // names the folder itself
  auto empty = make_app();
  EXPECT_FALSE(empty->start());
}

// A write of the agent store killed before its rename leaves its temporary file; the next
// start removes those and nothing else.
TEST_F(StartupTest, UnfinishedAgentStoreWritesAreRemoved) {
  const auto folder = temp_.path() / "data" / "agent";
  // Its name has the form of a temporary file, so its survival shows that folders are left alone.
  std::filesystem::create_directories(folder / ".agent-store.json.mendrel-Dir123");
  // The ending after "mendrel-" has to be six characters long: a1B2c3 goes, while toolong with its
  // seven stays. The leading dot and the store's own name must match too.
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {".agent-store.json.mendrel-a1B2c3", true},
      {".agent-store.json.mendrel-zzzzzz", true},
      {"agent-store.json", false},
      {"agent-store.json.unreadable-17", false},
      {".agent-store.json.mendrel-toolong", false},
      {".other.json.mendrel-a1B2c3", false},
  };
  for (const auto& test : cases) std::ofstream(folder / test.name) << "{}";
  auto app = make_app();
  ASSERT_TRUE(app->start());
  for (const auto& test : cases) {
    EXPECT_EQ(std::filesystem::exists(folder / test.name), !test.removed) << test.name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder / ".agent-store.json.mendrel-Dir123"));
}

TEST_F(StartupTest, BuiltinCommandsFollowTheCapabilityTable) {
  const config::EmbeddedAssetTable no_assets;
  auto context = config::shell_context(config::build_generated_context(no_assets));
  // No value means the command is allowed; otherwise the value is the refusal text.
  EXPECT_EQ(context.check_builtin_command("plugin:event|listen", "main"), std::nullopt);
  EXPECT_EQ(context.check_builtin_command("plugin:window|close", "main"),
            "Command plugin:window|close not allowed by ACL");
}

TEST_F(StartupTest, SecondLaunchBringsTheWindowForwardOrRebuildsIt) {
  auto app = make_app();
  ASSERT_TRUE(app->start());
  auto& window = main_window(*app);
  window.minimized = true;
  main_window::on_second_instance(*app, {"mendrel"}, "/");
  EXPECT_FALSE(window.minimized);
  // drain() has not run since the start, so it is the second launch and not the timer that shows
  // the window.
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.focused);

  ASSERT_TRUE(window.close());
  EXPECT_FALSE(app->get_window("main"));
  main_window::on_second_instance(*app, {}, "");
  auto& rebuilt = main_window(*app);
  EXPECT_NE(&rebuilt, &window);
  // A rebuilt window goes through the same steps as at startup: frameless, hidden until the timer
  // runs, and then shown without focus.
  EXPECT_FALSE(rebuilt.decorations);
  EXPECT_FALSE(rebuilt.visible);
  app->drain();
  EXPECT_TRUE(rebuilt.visible);
  EXPECT_FALSE(rebuilt.focused);
}

TEST_F(StartupTest, MaximizedChangesAreSentOncePerChange) {
  auto app = make_app();
  ASSERT_TRUE(app->start());
  // A fresh record, separate from the one given to the app, so no state has been noted for the
  // window yet.
  main_window::WindowMaximizedStates states;
  auto window = app->get_window("main");
  auto send = [&](platform::WindowEventKind kind) {
    main_window::on_window_event(*app, states, window, platform::WindowEvent{kind});
  };
  auto flags = [&] {
    std::vector<bool> sent;
    // Taking the events empties the queue, so each call to flags() covers just the time since the
    // previous one.
    for (const auto& event : app->take_events()) {
      EXPECT_EQ(event.name, "window:maximized-changed");
      sent.push_back(event.payload.get<bool>());
    }
    return sent;
  };
  // The first event of any kind sends the current state because nothing is on record. The second
  // finds the same state and sends nothing, which leaves a single false.
  send(platform::WindowEventKind::Focused);
  send(platform::WindowEventKind::Unfocused);
  EXPECT_EQ(flags(), std::vector<bool>{false});
  ASSERT_TRUE(window->maximize());
  send(platform::WindowEventKind::Resized);
  // The state was already sent for the resize, so the move adds no second true.
  send(platform::WindowEventKind::Moved);
  EXPECT_EQ(flags(), std::vector<bool>{true});
  ASSERT_TRUE(window->unmaximize());
  send(platform::WindowEventKind::Resized);
  EXPECT_EQ(flags(), std::vector<bool>{false});
  // Drops the recorded state. Without that the next event would send nothing, as false was also
  // the last value sent.
  send(platform::WindowEventKind::Destroyed);
  send(platform::WindowEventKind::Focused);
  EXPECT_EQ(flags(), std::vector<bool>{false});  // sent again after a rebuild
}

TEST_F(StartupTest, MissingMainConfigurationIsReported) {
  // The empty context describes no main window, so there is nothing to rebuild from. The failure
  // is written to stderr and the call returns normally.
  HeadlessApp app(platform::ShellContext{}, platform::AppBuilder{}, temp_.path());
  ::testing::internal::CaptureStderr();
  main_window::focus_or_recreate_main_window(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Mendrel failed to recreate the main window: Missing main window configuration.\n");
}

}  // namespace
}  // namespace mendrel::startup
