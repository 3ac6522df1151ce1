// The list of font files imported for the editor, kept as compact JSON in the
// "editorImportedFonts" row. Font files are used where they lie, never copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "settings/settings_records.h"

namespace mendrel::settings {

inline constexpr std::size_t kMaxImportedFonts = 48;

// An unreadable stored list counts as empty; only a failure of the store is an error.
Result<std::vector<ImportedEditorFont>> load_imported_fonts(const AppState& state);
Status save_imported_fonts(const AppState& state, const std::vector<ImportedEditorFont>& fonts);

// Trimmed texts, none empty, unique ids, supported paths, no negative times, at most 48.
std::vector<ImportedEditorFont> sanitize_imported_fonts(
    const std::vector<ImportedEditorFont>& fonts);

// The last component's extension is otf, ttf, woff or woff2 in any ASCII case.
bool is_supported_font_file(std::string_view path);

// The file name without its last extension, trimmed; "Imported Font" when that is empty.
std::string imported_font_display_name(std::string_view path);

// "font-" and the first 16 hexadecimal digits of the SHA-256 of the path text.
std::string imported_font_id(std::string_view path);

}  // namespace mendrel::settings
