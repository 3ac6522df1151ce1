// The process entry: assemble the shell, build the configuration, run.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "config/app_config.h"
#include "main/startup.h"
#include "platform/shell_gtk.h"

int main(int argc, char** argv) {
  using namespace mendrel;
  // WebKitGTK's DMA-BUF renderer needs a GPU render node; without one (a virtual display,
  // a remote session) it paints nothing but the background. Fall back to shared memory there.
  if (!std::filesystem::exists("/dev/dri")) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  auto maximized_states = std::make_shared<main_window::WindowMaximizedStates>();
  auto builder = startup::build_app_builder(maximized_states);
  auto context = startup::build_context_on_own_thread(config::embedded_asset_table());
  if (!context) {
    std::cerr << context.error() << std::endl;
    return 1;
  }
  return platform::run_gtk_app(config::shell_context(*context), std::move(builder), argc, argv);
}
