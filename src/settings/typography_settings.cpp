/*
 * Holds the editor's typography in the settings store and keeps the list of imported fonts. Every
 * value passes the same normalizing rules on its way in and on its way out, so a damaged or
 * outdated row cannot reach the editor. Writers store first and then answer either the normalized
 * values or a fresh load. The font family is checked against the imported list, so that list has
 * to be loaded, or saved, before the family is judged.
 */
#include "settings/typography_settings.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/paths.h"
#include "base/text.h"
#include "settings/imported_fonts.h"
#include "settings/settings_store.h"

namespace mendrel::settings {
namespace {

// A number setting: its key, default, bounds and the power of ten it is rounded to.
struct NumberRule {
  const char* key;
  double fallback;
  double min;
  double max;
  double scale;
};

// A scale of 10 keeps one decimal and 100 keeps two: a letter spacing of 1.26 becomes 12.6, rounds
// to 13 and is stored as 1.3.
constexpr NumberRule kLetterSpacing{"editorLetterSpacing", 0, -0.5, 3, 10};
constexpr NumberRule kLineHeight{"editorLineHeight", 1.75, 1.2, 2.4, 100};
constexpr NumberRule kSafeAreaRatio{"editorSafeAreaRatio", 15, 9, 30, 10};
// Whole numbers with no rounding scale, so the size has its own reader below instead of a rule.
constexpr std::int64_t kMinFontSize = 13;
constexpr std::int64_t kMaxFontSize = 48;
constexpr std::int64_t kDefaultFontSize = 16;

// Clamped first, then rounded with halves away from zero.
double normalize_number(double value, const NumberRule& rule) {
  // NaN would pass through the clamp unchanged, and infinity would land on a bound; both give the
  // default instead.
  if (!std::isfinite(value)) return rule.fallback;
  // The bounds are themselves multiples of the rounding step, so rounding after the clamp cannot
  // leave the range. A line height of 1.756 gives 175.6, then 176, then 1.76.
  return std::round(std::clamp(value, rule.min, rule.max) * rule.scale) / rule.scale;
}

// The shortest decimal text that reads back to the same number, without exponent.
std::string format_setting_number(double value) {
  // Callers pass normalized values only, at most 30 with one or two decimals, so the text is far
  // shorter than the buffer.
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, end);
}

// A failing store is passed on as an error, while a missing row or text that is no number quietly
// gives the default.
Result<double> read_number(const AppState& state, const NumberRule& rule) {
  auto stored = read_setting(state, rule.key);
  if (!stored) return fail(stored.error());
  auto number = *stored ? parse_setting_number(**stored) : std::nullopt;
  return number ? normalize_number(*number, rule) : rule.fallback;
}

Result<std::int64_t> read_font_size(const AppState& state) {
  auto stored = read_setting(state, "editorFontSize");
  if (!stored) return fail(stored.error());
  auto number = *stored ? parse_setting_number(**stored) : std::nullopt;
  if (!number || !std::isfinite(*number)) return kDefaultFontSize;
  // Clamping happens while the value is still a double, because converting one beyond the
  // integer's range is undefined. A stored "15.6" gives 16 and "1e300" gives 48.
  return static_cast<std::int64_t>(
      std::clamp(std::round(*number), double(kMinFontSize), double(kMaxFontSize)));
}

Result<TypographySettings> load_typography(const AppState& state) {
  auto fonts = load_imported_fonts(state);
  if (!fonts) return fail(fonts.error());
  auto family = read_setting(state, "editorFontFamily");
  if (!family) return fail(family.error());
  auto size = read_font_size(state);
  if (!size) return fail(size.error());
  auto letter_spacing = read_number(state, kLetterSpacing);
  if (!letter_spacing) return fail(letter_spacing.error());
  auto line_height = read_number(state, kLineHeight);
  if (!line_height) return fail(line_height.error());
  auto safe_area_ratio = read_number(state, kSafeAreaRatio);
  if (!safe_area_ratio) return fail(safe_area_ratio.error());
  // Braced values are evaluated from left to right, so the family is checked against the list
  // before the last value moves it away.
  return TypographySettings{normalize_editor_font_family(*family, *fonts),
                            *size,
                            *letter_spacing,
                            *line_height,
                            *safe_area_ratio,
                            std::move(*fonts)};
}

// The sort key of the import: ascending, so the oldest font stands first and is the first to go.
std::int64_t imported_at_order(const ImportedEditorFont& font) {
  return font.imported_at;
}

}  // namespace

std::optional<double> parse_setting_number(std::string_view text) {
  std::string_view number = text;
  // from_chars takes no "+"; a sign after it is not allowed either.
  if (number.starts_with('+')) {
    number.remove_prefix(1);
    if (number.starts_with('+') || number.starts_with('-')) return std::nullopt;
  }
  if (number.empty()) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Tested before the error code, so "12px" is refused although its start is a number. Text with
  // no number at all ends here too, as reading stops at its first character. A number out of range
  // is consumed whole and goes on to the next test.
  if (end != number.data() + number.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    return std::strtod(std::string(number).c_str(),
                       nullptr);  // overflow to infinity, underflow to 0
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::string normalize_editor_font_family(const std::optional<std::string>& family,
                                         const std::vector<ImportedEditorFont>& fonts) {
  if (!family) return "inter";
  // Matched before trimming, so " system " with spaces does not count as "system": it is looked up
  // among the font ids and, when not listed, becomes "inter".
  if (*family == "inter" || *family == "system") return *family;
  std::string trimmed = text::trim_whitespace(*family);
  const bool listed = std::ranges::any_of(
      fonts, [&](const ImportedEditorFont& font) { return font.id == trimmed; });
  return listed ? trimmed : "inter";
}

Result<TypographySettings> settings_get_typography_settings(const AppState& state) {
  auto typography = load_typography(state);
  if (!typography) return fail(typography.error());
  return typography;
}

Result<TypographySettings> settings_set_typography_settings(const AppState& state,
                                                            TypographySettings settings) {
  // The imported list comes from the store, and the one in the caller's settings is ignored. This
  // call can therefore neither add nor remove a font.
  auto fonts = load_imported_fonts(state);
  if (!fonts) return fail(fonts.error());
  const TypographySettings values{normalize_editor_font_family(settings.editor_font_family, *fonts),
                                  std::clamp(settings.editor_font_size, kMinFontSize, kMaxFontSize),
                                  normalize_number(settings.editor_letter_spacing, kLetterSpacing),
                                  normalize_number(settings.editor_line_height, kLineHeight),
                                  normalize_number(settings.editor_safe_area_ratio, kSafeAreaRatio),
                                  std::move(*fonts)};
  if (auto written = write_settings(
          state, {{"editorFontFamily", values.editor_font_family},
                  {"editorFontSize", std::to_string(values.editor_font_size)},
                  {kLetterSpacing.key, format_setting_number(values.editor_letter_spacing)},
                  {kLineHeight.key, format_setting_number(values.editor_line_height)},
                  {kSafeAreaRatio.key, format_setting_number(values.editor_safe_area_ratio)}});
      !written) {
    return fail(written.error());
  }
  // The values as stored, which can differ from those sent: a size of 60 comes back as 48.
  return values;
}

// Adds the font to the list and makes it the editor's family. The checks on the path come first,
// so a refused file leaves the settings untouched.
Result<TypographySettings> settings_import_editor_font(const AppState& state,
                                                       const std::string& font_path) {
  const std::string trimmed = text::trim_whitespace(font_path);
  if (trimmed.empty()) return fail("Invalid font path.");
  auto canonical = canonicalize_path(trimmed);
  if (!canonical) return fail(canonical.error());
  // With an error code given, a file that cannot be examined counts as not regular instead of
  // throwing, and is refused as unsupported.
  std::error_code ignored;
  const std::string native = canonical->native();
  if (!std::filesystem::is_regular_file(*canonical, ignored) || !is_supported_font_file(native)) {
    return fail("Unsupported font file.");
  }
  const std::string file_name = canonical->filename().native();
  // Linux file names are plain bytes, while this one goes into the stored record as text.
  if (!text::is_utf8(file_name)) {
    return fail("Invalid font file name.");
  }
  const std::string path = path_to_string(*canonical);
  auto now = now_millis();
  if (!now) return fail(now.error());
  // Kept as its own copy because the font is moved into the list before the id is written as the
  // family.
  const std::string id = imported_font_id(path);
  ImportedEditorFont font{file_name, "MendrelImportedEditorFont-" + id, id,
                          *now,      imported_font_display_name(path),  path};

  auto fonts = load_imported_fonts(state);
  if (!fonts) return fail(fonts.error());
  // Importing a listed font again replaces its entry, with a new time, instead of adding a second
  // one.
  std::erase_if(*fonts, [&](const ImportedEditorFont& old) {
    return old.id == font.id || old.path == font.path;
  });
  fonts->push_back(std::move(font));
  // The sort is stable, so of two fonts with the same time the one just appended stays behind the
  // other.
  std::ranges::stable_sort(*fonts, {}, imported_at_order);
  if (fonts->size() > kMaxImportedFonts) {
    fonts->erase(fonts->begin(), fonts->end() - kMaxImportedFonts);
  }
  // The list is saved before the family that refers to it. If the second write fails, the font is
  // listed and the earlier family stays selected.
  if (auto saved = save_imported_fonts(state, *fonts); !saved) return fail(saved.error());
  if (auto written = write_setting(state, "editorFontFamily", id); !written) {
    return fail(written.error());
  }
  return settings_get_typography_settings(state);
}

Result<TypographySettings> settings_remove_editor_font(const AppState& state,
                                                       const std::string& font_id) {
  const std::string id = text::trim_whitespace(font_id);
  if (id.empty()) return fail("Invalid font id.");
  auto fonts = load_imported_fonts(state);
  if (!fonts) return fail(fonts.error());
  // An id that is not listed removes nothing and is no error.
  std::erase_if(*fonts, [&](const ImportedEditorFont& font) { return font.id == id; });
  if (auto saved = save_imported_fonts(state, *fonts); !saved) return fail(saved.error());
  auto family = read_setting(state, "editorFontFamily");
  if (!family) return fail(family.error());
  // A missing row equals no id. Only when the removed font was the selected one is the row reset,
  // so it does not go on naming a font that is gone.
  if (*family == id) {
    if (auto written = write_setting(state, "editorFontFamily", "inter"); !written) {
      return fail(written.error());
    }
  }
  return settings_get_typography_settings(state);
}

}  // namespace mendrel::settings
