// A headless application as start-up assembles it for the settings: the
// command dispatcher, the focus shortcut handler, the database in a fresh folder
// and the managed states the settings commands take.
#pragma once

#include <gtest/gtest.h>

#include "database/database.h"
#include "main/dispatcher.h"
#include "main/focus_shortcut.h"
#include "platform/headless/shell_headless.h"
#include "support/temp_dir.h"

namespace mendrel::testing {

inline platform::ShellContext settings_test_context() {
  platform::ShellContext context;
  context.identifier = "app.mendrel.test";
  platform::WindowConfig main_window;
  main_window.label = "main";
  main_window.visible = false;
  context.windows.push_back(main_window);
  return context;
}

inline platform::AppBuilder settings_test_builder() {
  platform::AppBuilder builder;
  builder.invoke_handler = commands::dispatch_command;
  builder.global_shortcut = focus_shortcut_handler;
  builder.setup = [](platform::App& app) -> Status {
    auto folder = app.app_data_dir();
    if (!folder) return fail(folder.error());
    auto state = initialize_database(*folder / "mendrel.sqlite");
    if (!state) return fail(state.error());
    auto workers = std::make_shared<platform::WorkerSet>();
    app.manage(workers);
    state->workers = workers;
    app.manage(std::make_shared<AppState>(*state));
    app.manage(std::make_shared<FocusShortcutState>());
    return {};
  };
  return builder;
}

class SettingsApp {
 public:
  SettingsApp() : app(settings_test_context(), settings_test_builder(), dir.path()) {
    auto started = app.start();
    EXPECT_TRUE(started.has_value()) << started.error();
  }

  // The answer of a call that must succeed, as JSON.
  platform::Json ok(const std::string& command, platform::Json args = platform::Json::object()) {
    auto outcome = app.invoke(command, std::move(args));
    EXPECT_TRUE(outcome.ok) << command << ": " << outcome.error.dump();
    return outcome.ok ? platform::Json::parse(outcome.json_text) : platform::Json();
  }

  // The rejection text of a call that must fail.
  std::string error(const std::string& command, platform::Json args = platform::Json::object()) {
    auto outcome = app.invoke(command, std::move(args));
    EXPECT_FALSE(outcome.ok) << command << " answered " << outcome.json_text;
    return outcome.error.is_string() ? outcome.error.get<std::string>() : outcome.error.dump();
  }

  const AppState& state() { return *app.try_state<AppState>(); }
  std::filesystem::path database_path() { return state().database_path; }

  TempDir dir;
  platform::HeadlessApp app;
};

}  // namespace mendrel::testing
