// The editor's typography (font family, size, letter spacing, line height, safe
// area) with its clamping and rounding rules, and the import and removal of fonts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "settings/settings_records.h"

namespace mendrel::settings {

Result<TypographySettings> settings_get_typography_settings(const AppState& state);
Result<TypographySettings> settings_set_typography_settings(const AppState& state,
                                                            TypographySettings settings);
Result<TypographySettings> settings_import_editor_font(const AppState& state,
                                                       const std::string& font_path);
Result<TypographySettings> settings_remove_editor_font(const AppState& state,
                                                       const std::string& font_id);

// "inter" and "system" as such, the trimmed id of a listed font, else "inter".
std::string normalize_editor_font_family(const std::optional<std::string>& family,
                                         const std::vector<ImportedEditorFont>& fonts);

// The whole text as a decimal number (infinity and NaN included); nothing is trimmed.
std::optional<double> parse_setting_number(std::string_view text);

}  // namespace mendrel::settings
