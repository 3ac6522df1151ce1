// The global focus shortcut through the real start-up assembly on the headless
// shell: registered by the setup hook, followed by the shortcut settings,
// brought forward on a press and given back on exit.
#include "main/focus_shortcut.h"

#include <gtest/gtest.h>

#include "main/startup.h"
#include "platform/headless/shell_headless.h"
#include "settings/settings_store.h"
#include "support/settings_app.h"
#include "support/temp_dir.h"

namespace mendrel {
namespace {

using platform::HeadlessApp;
using platform::HeadlessWindow;
using platform::Json;

// Runs the program's real builder on the headless app. The app is constructed but not started, so
// a test can first prepare the data folder or look at the state before set-up.
class FocusShortcut : public ::testing::Test {
 protected:
  FocusShortcut()
      : app(testing::settings_test_context(),
            startup::build_app_builder(std::make_shared<main_window::WindowMaximizedStates>()),
            dir.path()) {}

  // A failed ASSERT leaves this helper but not the calling test, which carries on after the
  // recorded failure.
  void start() {
    auto started = app.start();
    ASSERT_TRUE(started.has_value()) << started.error();
  }
  // The shared pointer is a temporary, so the reference relies on the app keeping its window
  // alive.
  HeadlessWindow& window() {
    return *std::static_pointer_cast<HeadlessWindow>(app.get_window("main"));
  }
  // Reads all shortcut settings, changes one key and sends the whole set back, so the other
  // shortcuts keep their values. Returns the settings as the command answered them.
  Json set_focus_accelerator(const std::string& accelerator) {
    auto current = app.invoke("settings_get_shortcut_settings", Json::object());
    Json settings = Json::parse(current.json_text);
    settings["focusMendrel"] = accelerator;
    auto answer = app.invoke("settings_set_shortcut_settings", {{"settings", settings}});
    EXPECT_TRUE(answer.ok) << answer.error.dump();
    return answer.ok ? Json::parse(answer.json_text) : Json();
  }
  // Dereferences the state unchecked, so it must already be managed by the app; the tests call
  // start() first.
  std::optional<std::string> held() { return app.try_state<FocusShortcutState>()->accelerator; }

  // Declared before app, which takes its path during construction.
  testing::TempDir dir;
  HeadlessApp app;
};

TEST_F(FocusShortcut, StartUpRegistersTheDefaultAndAPressBringsTheWindowForward) {
  start();
  EXPECT_EQ(app.shortcuts, std::vector<std::string>{"Ctrl+Q"});
  EXPECT_EQ(held(), "Ctrl+Q");
  // Minimising first gives the press something to undo.
  ASSERT_TRUE(window().minimize().has_value());
  app.press_shortcut("Ctrl+Q");
  EXPECT_TRUE(window().visible);
  EXPECT_FALSE(window().minimized);
  EXPECT_TRUE(window().focused);
}

TEST_F(FocusShortcut, AChangedSettingReleasesTheOldAccelerator) {
  start();
  ::testing::internal::CaptureStderr();
  // The surrounding spaces are trimmed before the value is stored and registered.
  EXPECT_EQ(set_focus_accelerator(" Alt+M ")["focusMendrel"], "Alt+M");
  EXPECT_EQ(app.shortcuts, std::vector<std::string>{"Alt+M"});
  EXPECT_EQ(held(), "Alt+M");
  app.press_shortcut("Ctrl+Q");
  // Nothing has focused the window so far, so this shows that the old accelerator no longer has an
  // effect.
  EXPECT_FALSE(window().focused);
  app.press_shortcut("Alt+M");
  EXPECT_TRUE(window().focused);

  // Reading the settings again with nothing changed keeps the registration as it is.
  ASSERT_TRUE(app.invoke("settings_get_shortcut_settings", Json::object()).ok);
  EXPECT_EQ(app.shortcuts, std::vector<std::string>{"Alt+M"});

  // An accelerator held elsewhere is refused: none is active afterwards.
  ASSERT_TRUE(app.register_shortcut("Ctrl+Taken").has_value());
  // The setting is saved although the registration fails, so the stored text and the active
  // accelerator can differ.
  EXPECT_EQ(set_focus_accelerator("Ctrl+Taken ")["focusMendrel"], "Ctrl+Taken");
  // The previous Alt+M was released and isn't restored after the failure.
  EXPECT_EQ(held(), std::nullopt);
  // The capture spans all the changes above, so the successful ones logged nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Mendrel failed to register focus shortcut Ctrl+Taken: shortcut already registered\n");
  ASSERT_TRUE(app.unregister_shortcut("Ctrl+Taken").has_value());
  set_focus_accelerator("Ctrl+Q");
  EXPECT_EQ(held(), "Ctrl+Q");
}

TEST_F(FocusShortcut, BlankValuesLeaveTheRegistrationAlone) {
  start();
  auto& state = *app.try_state<FocusShortcutState>();
  register_focus_shortcut(app, state, "  ");
  register_focus_shortcut(app, state, "");
  EXPECT_EQ(held(), "Ctrl+Q");

  // Unregistered behind the state's back: the same text registers again.
  ASSERT_TRUE(app.unregister_shortcut("Ctrl+Q").has_value());
  // The state still names Ctrl+Q here, so comparing the text with the state alone would wrongly
  // skip the registration.
  register_focus_shortcut(app, state, "Ctrl+Q");
  EXPECT_EQ(app.shortcuts, std::vector<std::string>{"Ctrl+Q"});
}

TEST_F(FocusShortcut, ExitGivesTheAcceleratorBack) {
  start();
  // The first exit event already releases the accelerator; the later Exit finds nothing held and
  // changes nothing.
  startup::on_run_event(app, platform::RunEventKind::ExitRequested);
  EXPECT_TRUE(app.shortcuts.empty());
  EXPECT_EQ(held(), std::nullopt);
  startup::on_run_event(app, platform::RunEventKind::Exit);
  EXPECT_TRUE(app.shortcuts.empty());
}

TEST_F(FocusShortcut, StartUpAlsoRegistersTheFontScheme) {
  // Before the setup hook nothing can be found; afterwards the handler answers.
  for (int started = 0; started < 2; ++started) {
    // The first round runs before start() and the second after it, and both must give the same
    // 404.
    if (started) start();
    auto response = app.request("mendrel-font", {"GET", "mendrel-font://localhost/font?id=x", {}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, "Font not found.");
  }
}

TEST_F(FocusShortcut, StartUpUsesTheStoredSetting) {
  {
    // The inner block drops this handle on the database before the app starts on the same folder.
    // The stored key is shortcutFocusMendrel, while the page's settings call it focusMendrel.
    auto state = initialize_database(dir.path() / "mendrel.sqlite");
    ASSERT_TRUE(settings::write_setting(*state, "shortcutFocusMendrel", "Alt+F").has_value());
  }
  start();
  EXPECT_EQ(app.shortcuts, std::vector<std::string>{"Alt+F"});
}

}  // namespace
}  // namespace mendrel
