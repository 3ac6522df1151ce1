// The global focus shortcut: the one accelerator held with the system-wide
// shortcut service, changed when its setting changes and given back on exit.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/shell.h"

namespace mendrel {

// The managed state: the accelerator the service accepted, or nothing.
struct FocusShortcutState {
  std::mutex mutex;
  std::optional<std::string> accelerator;
};

// Registers the shortcut settings' `focusMendrel` accelerator, releasing the one
// held before; a blank one changes nothing. Failures go to standard error, never
// to the caller.
void register_focus_shortcut(platform::App& app, FocusShortcutState& state,
                             const std::string& requested);

// Gives the held accelerator back, if any.
void unregister_focus_shortcut(platform::App& app);

// A press brings the main window forward; the service reports presses only.
void focus_shortcut_handler(platform::App& app, const std::string& accelerator);

}  // namespace mendrel
