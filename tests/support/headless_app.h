// The headless shell with the real command dispatcher and a "main" window, for
// driving commands as the page would.
#pragma once

#include <filesystem>
#include <memory>

#include "config/capabilities.h"
#include "main/dispatcher.h"
#include "platform/headless/shell_headless.h"

namespace mendrel::testing {

inline std::unique_ptr<platform::HeadlessApp> make_headless_app(
    const std::filesystem::path& data_dir) {
  platform::ShellContext context;
  context.identifier = "test.mendrel";
  platform::WindowConfig main_window;
  main_window.label = "main";
  context.windows.push_back(main_window);
  context.check_builtin_command = [permitted = config::build_permitted_commands()](
                                      std::string_view key, std::string_view label) {
    return config::check_builtin_command(permitted, key, label);
  };
  platform::AppBuilder builder;
  builder.invoke_handler = commands::dispatch_command;
  auto app = std::make_unique<platform::HeadlessApp>(context, std::move(builder), data_dir);
  app->manage(std::make_shared<platform::WorkerSet>());
  (void)app->start();
  return app;
}

}  // namespace mendrel::testing
