// The six keyboard shortcuts: their rows, defaults and validation. The
// system-wide one (`focusMendrel`) is registered by the focus shortcut.
#pragma once

#include "database/database.h"
#include "settings/settings_records.h"

namespace mendrel::settings {

// The six shortcuts; missing or empty rows give the defaults.
Result<ShortcutSettings> load_shortcut_settings(const AppState& state);

// Trims the values, refuses an empty one, writes all six and answers the values stored.
Result<ShortcutSettings> save_shortcut_settings(const AppState& state, ShortcutSettings settings);

}  // namespace mendrel::settings
