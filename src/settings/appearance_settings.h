// The colour theme and the interface's appearance (density, language, motion).
#pragma once

#include <string>

#include "database/database.h"
#include "settings/settings_records.h"

namespace mendrel::settings {

// "dark" only for a stored "dark"; everything else reads as "light".
Result<std::string> settings_get_theme(const AppState& state);
// Only the exact text "light" selects light; every other text stores "dark".
Result<std::string> settings_set_theme(const AppState& state, const std::string& theme);

Result<AppearanceSettings> settings_get_appearance_settings(const AppState& state);
Result<AppearanceSettings> settings_set_appearance_settings(const AppState& state,
                                                            AppearanceSettings settings);

}  // namespace mendrel::settings
