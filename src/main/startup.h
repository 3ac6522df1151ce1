// Process start-up: assembling the shell, building the configuration on its
// own thread, and the setup hook that runs on the event loop's first event.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.h"
#include "main/main_window.h"
#include "platform/shell.h"

namespace mendrel::startup {

// Forwards the page's console calls to `app_log_renderer_console`; appended to
// the page-initialization script.
extern const std::string_view kRendererConsoleForwarder;

// MENDREL_DB_NAME from the process environment; nothing when unset or not valid UTF-8.
std::optional<std::string> database_name_from_environment();

// The data folder joined with the file name: an absolute name replaces the
// folder, a relative one lies below it, an empty one gives the folder and "/".
std::filesystem::path database_path(const std::filesystem::path& data_dir,
                                    const std::optional<std::string>& name);

// The builder steps, in their fixed order.
platform::AppBuilder build_app_builder(std::shared_ptr<main_window::WindowMaximizedStates> states);

Status setup_app(platform::App& app);

void on_run_event(platform::App& app, platform::RunEventKind event);

// Runs `build_generated_context` on a thread with an 8 MiB stack and joins it.
// Fails with "unable to create thread with 8MiB stack".
Result<config::GeneratedContext> build_context_on_own_thread(
    const config::EmbeddedAssetTable& assets);

// The whole process after its entry: the shell, the configuration, the event loop.
int run(int argc, char** argv, const config::EmbeddedAssetTable& assets);

}  // namespace mendrel::startup
