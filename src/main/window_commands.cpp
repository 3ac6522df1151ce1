// The page's title-bar controls acting on the window that made the call. The
// state-changing commands answer the state read back after the change.
#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

using WindowPtr = std::shared_ptr<platform::Window>;

// Each of the three steps can fail and ends the command with its error. The direction is chosen
// from the window's own state, not from what the page believes: a maximized window is restored,
// any other is maximized.
Result<bool> toggle_maximize(const WindowPtr& window) {
  auto maximized = window->is_maximized();
  if (!maximized) return fail(maximized.error());
  auto changed = *maximized ? window->unmaximize() : window->maximize();
  if (!changed) return fail(changed.error());
  return window->is_maximized();
}

// Unlike the toggle, this sets the wanted state outright, so asking twice for the same value does
// not flip it back.
Result<bool> set_fullscreen(const WindowPtr& window, bool fullscreen) {
  if (auto changed = window->set_fullscreen(fullscreen); !changed) return fail(changed.error());
  return window->is_fullscreen();
}

Status start_resizing(const WindowPtr& window, const std::string& edge) {
  using platform::WindowEdge;
  // The names are part of the page's interface and must match exactly: "north-east" is found,
  // while "northeast" or "North" runs through the whole table and ends in the error below.
  static const std::pair<std::string_view, WindowEdge> kEdges[] = {
      {"north", WindowEdge::North},
      {"south", WindowEdge::South},
      {"east", WindowEdge::East},
      {"west", WindowEdge::West},
      {"north-east", WindowEdge::NorthEast},
      {"north-west", WindowEdge::NorthWest},
      {"south-east", WindowEdge::SouthEast},
      {"south-west", WindowEdge::SouthWest}};
  for (const auto& [name, value] : kEdges) {
    if (name == edge) return window->start_resizing(value);
  }
  return fail("Invalid window edge.");
}

}  // namespace

// `calling_window()` supplies the window from the call itself, so the page passes no window name
// and a command acts on the window it came from.
void register_window_commands(CommandTable& table) {
  define_command(table, "window_close", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->close(); });
  define_command(table, "window_minimize", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->minimize(); });
  define_command(table, "window_is_maximized", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_maximized(); });
  define_command(table, "window_is_fullscreen", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_fullscreen(); });
  // The page's flag follows the window, in the order of `set_fullscreen`'s parameters.
  define_command(table, "window_set_fullscreen", inputs(calling_window(), bool_arg("fullscreen")),
                 set_fullscreen);
  define_command(table, "window_toggle_maximize", inputs(calling_window()), toggle_maximize);
  // The frameless window's edges and corners: the window manager resizes from them.
  define_command(table, "window_start_resizing", inputs(calling_window(), string_arg("edge")),
                 start_resizing);
}

}  // namespace mendrel::commands
