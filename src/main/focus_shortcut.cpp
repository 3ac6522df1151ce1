/*
 * Keeps at most one accelerator recorded as held with the shortcut service. Registering swaps the
 * old one for the new and unregistering empties the record, both under the state's mutex, so the
 * two cannot interleave. A press leads straight to the main window.
 */
#include "main/focus_shortcut.h"

#include <cstdio>

#include "base/text.h"
#include "main/main_window.h"

namespace mendrel {

void register_focus_shortcut(platform::App& app, FocusShortcutState& state,
                             const std::string& requested) {
  std::string accelerator = text::trim_whitespace(requested);
  if (accelerator.empty()) return;

  Status registered;
  {
    std::lock_guard lock(state.mutex);
    // The service is asked too: an accelerator the record still names but the service has lost is
    // registered anew.
    if (state.accelerator == accelerator && app.is_shortcut_registered(accelerator)) return;
    // The record is emptied first, so a registration that fails below leaves nothing recorded.
    if (auto held = std::exchange(state.accelerator, std::nullopt)) {
      (void)app.unregister_shortcut(*held);
    }
    registered = app.register_shortcut(accelerator);
    if (registered) state.accelerator = accelerator;
  }
  if (!registered) {
    std::fprintf(stderr, "Mendrel failed to register focus shortcut %s: %s\n", requested.c_str(),
                 registered.error().c_str());
  }
}

void unregister_focus_shortcut(platform::App& app) {
  auto state = app.try_state<FocusShortcutState>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  if (auto held = std::exchange(state->accelerator, std::nullopt)) {
    (void)app.unregister_shortcut(*held);
  }
}

void focus_shortcut_handler(platform::App& app, const std::string&) {
  main_window::focus_or_recreate_main_window(app);
}

}  // namespace mendrel
