/*
 * Drives the window commands of a headless application by name and compares both the JSON text
 * they answer and the state they leave in the window object. The fixture builds one application
 * per test and keeps a reference to its main window, so a check can look behind the answer. The
 * last test dispatches an invocation by hand instead, because it needs a window whose operations
 * fail.
 */
#include <gtest/gtest.h>

#include "support/headless_app.h"
#include "support/temp_dir.h"

namespace mendrel::commands {
namespace {

class WindowCommands : public ::testing::Test {
 protected:
  // Declared first because members are built in order: the application takes this path, and the
  // window reference below is taken from the application.
  testing::TempDir dir;
  std::unique_ptr<platform::HeadlessApp> app = testing::make_headless_app(dir.path());
  platform::HeadlessWindow& window =
      dynamic_cast<platform::HeadlessWindow&>(*app->get_window("main"));

  // Folds both outcomes into one string. A success gives the raw JSON text, such as true or null;
  // a failure gives "rejected " and the error dumped as JSON, so a text error shows up inside
  // quotes.
  std::string answer(const std::string& command, Json args = Json::object()) {
    auto outcome = app->invoke(command, std::move(args));
    return outcome.ok ? outcome.json_text : "rejected " + outcome.error.dump();
  }
};

TEST_F(WindowCommands, ToggleMaximizeAnswersTheStateReadBack) {
  EXPECT_EQ(answer("window_toggle_maximize"), "true");
  EXPECT_TRUE(window.maximized);
  EXPECT_EQ(answer("window_is_maximized"), "true");
  EXPECT_EQ(answer("window_toggle_maximize"), "false");
  EXPECT_FALSE(window.maximized);
  EXPECT_EQ(answer("window_is_maximized"), "false");
}

TEST_F(WindowCommands, SetFullscreenAnswersTheStateReadBack) {
  EXPECT_EQ(answer("window_set_fullscreen", {{"fullscreen", false}}), "false");
  EXPECT_EQ(answer("window_set_fullscreen", {{"fullscreen", true}}), "true");
  EXPECT_EQ(answer("window_set_fullscreen", {{"fullscreen", true}}), "true");
  EXPECT_TRUE(window.fullscreen);
  EXPECT_EQ(answer("window_is_fullscreen"), "true");
  // A string is not converted to a boolean, and the refused call leaves the window fullscreen.
  EXPECT_EQ(answer("window_set_fullscreen", {{"fullscreen", "true"}}),
            "rejected \"invalid args `fullscreen` for command `window_set_fullscreen`: invalid "
            "type: string \\\"true\\\", expected a boolean\"");
  EXPECT_TRUE(window.fullscreen);
}

TEST_F(WindowCommands, MinimizeAndCloseAnswerNull) {
  EXPECT_EQ(answer("window_minimize"), "null");
  EXPECT_TRUE(window.minimized);
  EXPECT_EQ(answer("window_close"), "null");
  EXPECT_TRUE(window.closed);
}

TEST_F(WindowCommands, ResizingStartsFromANamedEdgeOnly) {
  using platform::WindowEdge;
  EXPECT_EQ(answer("window_start_resizing", {{"edge", "south-east"}}), "null");
  EXPECT_EQ(window.resizing_from, WindowEdge::SouthEast);
  EXPECT_EQ(answer("window_start_resizing", {{"edge", "west"}}), "null");
  EXPECT_EQ(window.resizing_from, WindowEdge::West);
  // Edge names are matched by case, and a refused name leaves the edge of the previous call in
  // place.
  EXPECT_EQ(answer("window_start_resizing", {{"edge", "South-East"}}),
            "rejected \"Invalid window edge.\"");
  EXPECT_EQ(window.resizing_from, WindowEdge::West);
}

// A window whose operations fail, as a backend may report them.
class FailingWindow : public platform::HeadlessWindow {
 public:
  FailingWindow() : HeadlessWindow(platform::WindowConfig()) {}
  Status maximize() override { return fail("maximize refused"); }
  Result<bool> is_fullscreen() override { return fail("state unreadable"); }
};

TEST_F(WindowCommands, AFailedOperationEndsTheCommandWithItsText) {
  auto failing = std::make_shared<FailingWindow>();
  auto run = [&](const std::string& command, Json args) {
    Invocation call;
    call.command = command;
    call.args = std::move(args);
    call.window = failing;
    call.app = app.get();
    // Stays null when the command resolves, so an unexpected success fails the comparison. It is
    // read as soon as dispatch_command returns, so the call must be settled by then.
    Json rejected;
    call.resolve = [](std::string) {};
    call.reject = [&](Json error) { rejected = error; };
    dispatch_command(call);
    return rejected;
  };
  EXPECT_EQ(run("window_toggle_maximize", Json::object()), "maximize refused");
  // The change happened; the failed read-back still fails the command.
  EXPECT_EQ(run("window_set_fullscreen", {{"fullscreen", true}}), "state unreadable");
  EXPECT_TRUE(failing->fullscreen);
}

}  // namespace
}  // namespace mendrel::commands
