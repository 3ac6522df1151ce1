// The page's title-bar controls acting on the window that made the call. The
// state-changing commands answer the state read back after the change.
#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

using WindowPtr = std::shared_ptr<platform::Window>;

Result<bool> toggle_maximize(const WindowPtr& window) {
  auto maximized = window->is_maximized();
  if (!maximized) return fail(maximized.error());
  auto changed = *maximized ? window->unmaximize() : window->maximize();
  if (!changed) return fail(changed.error());
  return window->is_maximized();
}

Result<bool> set_fullscreen(const WindowPtr& window, bool fullscreen) {
  if (auto changed = window->set_fullscreen(fullscreen); !changed) return fail(changed.error());
  return window->is_fullscreen();
}

}  // namespace

void register_window_commands(CommandTable& table) {
  define_command(table, "window_close", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->close(); });
  define_command(table, "window_minimize", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->minimize(); });
  define_command(table, "window_is_maximized", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_maximized(); });
  define_command(table, "window_is_fullscreen", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_fullscreen(); });
  define_command(table, "window_set_fullscreen", inputs(calling_window(), bool_arg("fullscreen")),
                 set_fullscreen);
  define_command(table, "window_toggle_maximize", inputs(calling_window()), toggle_maximize);
}

}  // namespace mendrel::commands
