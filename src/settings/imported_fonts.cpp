/*
 * Keeps the editor's imported font list within its rules and derives a font's name and id from its
 * path. Loading and saving both run sanitize_imported_fonts, so a bad entry is mended or dropped
 * whether it comes from a caller or from the stored row. The path helpers work on the text alone
 * and never open the font file.
 */
#include "settings/imported_fonts.h"

#include <glib.h>

#include <algorithm>
#include <set>

#include "base/sha256.h"
#include "base/text.h"
#include "settings/settings_store.h"

namespace mendrel::settings {
namespace {

// Trailing slashes are ignored, so "fonts/a.ttf/" gives "a.ttf"; the path "/" gives an empty name.
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The position of the dot that starts the extension, or npos when there is none.
std::size_t extension_dot(std::string_view name) {
  // A leading dot starts no extension: ".ttf" has none, while "a.b.ttf" has its dot at 3.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

}  // namespace

bool is_supported_font_file(std::string_view path) {
  const auto name = last_component(path);
  const auto dot = extension_dot(name);
  if (dot == std::string_view::npos) return false;
  const std::string extension = text::ascii_lowercase(name.substr(dot + 1));
  if (!text::is_utf8(extension)) return false;
  return extension == "otf" || extension == "ttf" || extension == "woff" || extension == "woff2";
}

std::string imported_font_display_name(std::string_view path) {
  const auto name = last_component(path);
  // With no extension the count is npos, which substr takes as the whole name.
  const auto stem = name.substr(0, extension_dot(name));
  std::string trimmed = text::is_utf8(stem) ? text::trim_whitespace(stem) : std::string();
  return trimmed.empty() ? "Imported Font" : trimmed;
}

std::string imported_font_id(std::string_view path) {
  // The path is hashed, not the file's content, so a changed file at the same path keeps its id.
  return "font-" + base::sha256_hex(path).substr(0, 16);
}

std::vector<ImportedEditorFont> sanitize_imported_fonts(
    const std::vector<ImportedEditorFont>& fonts) {
  std::vector<ImportedEditorFont> kept;
  std::set<std::string> seen_ids;
  for (const auto& font : fonts) {
    // Counts kept entries, so dropped ones use up no place.
    if (kept.size() == kMaxImportedFonts) break;
    ImportedEditorFont clean{
        text::trim_whitespace(font.file_name), text::trim_whitespace(font.font_family),
        text::trim_whitespace(font.id),        std::max<std::int64_t>(font.imported_at, 0),
        text::trim_whitespace(font.name),      text::trim_whitespace(font.path)};
    if (clean.file_name.empty() || clean.font_family.empty() || clean.id.empty() ||
        clean.name.empty() || clean.path.empty()) {
      continue;
    }
    // Ids are compared after trimming; a later entry with a seen id is dropped.
    if (!seen_ids.insert(clean.id).second) continue;
    if (!is_supported_font_file(clean.path)) continue;
    kept.push_back(std::move(clean));
  }
  return kept;
}

Result<std::vector<ImportedEditorFont>> load_imported_fonts(const AppState& state) {
  auto stored = read_setting(state, "editorImportedFonts");
  if (!stored) return fail(stored.error());
  if (!*stored) return std::vector<ImportedEditorFont>();
  auto fonts = json::read_text<std::vector<ImportedEditorFont>>(**stored);
  return sanitize_imported_fonts(fonts.value_or(std::vector<ImportedEditorFont>()));
}

Status save_imported_fonts(const AppState& state, const std::vector<ImportedEditorFont>& fonts) {
  // Entries may be dropped here without an error, so the saved list can be shorter than the
  // caller's.
  return write_setting(state, "editorImportedFonts",
                       json::write_compact(Json(sanitize_imported_fonts(fonts))));
}

}  // namespace mendrel::settings
