// The settings records exchanged with the page: their fields and their keys, read
// with json::read_value and written with Json(record) (objects, so keys come in
// ascending byte order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace mendrel::settings {

using Json = json::Json;

// settings_get_ai_config fills this by position, so the members must keep their order: the three
// texts could be swapped without a compile error. api_key is the key itself; the settings row
// holds its marker.
struct AiModelConfig {
  std::string base_url;
  std::string api_key;
  std::string model;
  // 0 stands for a missing or unusable stored value and is refused when saving.
  std::int64_t context_window = 0;

  static constexpr auto json_fields() {
    using R = AiModelConfig;
    return json::record("AiModelConfig", json::required("baseUrl", &R::base_url),
                        json::required("apiKey", &R::api_key), json::required("model", &R::model),
                        json::required("contextWindow", &R::context_window));
  }
};

// Built by position in normalize from three texts of one type, so a change of member order would
// mix them up unnoticed.
struct AppearanceSettings {
  // After normalize: "spacious", "compact" or "comfortable".
  std::string density;
  // After normalize: "zh-CN", "en" or "system".
  std::string language;
  // After normalize: "reduced", "full" or "system".
  std::string motion;

  static constexpr auto json_fields() {
    using R = AppearanceSettings;
    return json::record("AppearanceSettings", json::required("density", &R::density),
                        json::required("language", &R::language),
                        json::required("motion", &R::motion));
  }
};

// sanitize_imported_fonts builds its cleaned copy by position, so a new or moved member must be
// matched there.
struct ImportedEditorFont {
  std::string file_name;
  std::string font_family;
  std::string id;
  // Negative values are raised to 0 by sanitize_imported_fonts.
  std::int64_t imported_at = 0;
  std::string name;
  std::string path;

  // Compares all six members, the import time included.
  bool operator==(const ImportedEditorFont&) const = default;

  static constexpr auto json_fields() {
    using R = ImportedEditorFont;
    return json::record("ImportedEditorFont", json::required("fileName", &R::file_name),
                        json::required("fontFamily", &R::font_family), json::required("id", &R::id),
                        json::required("importedAt", &R::imported_at),
                        json::required("name", &R::name), json::required("path", &R::path));
  }
};

// A JSON record with only editorFontSize 18 reads as size 18, font "inter", line height 1.75 and
// no imported fonts.
struct TypographySettings {
  std::string editor_font_family = "inter";
  std::int64_t editor_font_size = 16;
  double editor_letter_spacing = 0;
  double editor_line_height = 1.75;
  double editor_safe_area_ratio = 15;
  std::vector<ImportedEditorFont> imported_fonts;

  // Every key may be left out: it then takes the value above.
  static constexpr auto json_fields() {
    using R = TypographySettings;
    return json::record("TypographySettings",
                        json::defaulted("editorFontFamily", &R::editor_font_family),
                        json::defaulted("editorFontSize", &R::editor_font_size),
                        json::defaulted("editorLetterSpacing", &R::editor_letter_spacing),
                        json::defaulted("editorLineHeight", &R::editor_line_height),
                        json::defaulted("editorSafeAreaRatio", &R::editor_safe_area_ratio),
                        json::defaulted("importedFonts", &R::imported_fonts));
  }
};

// Each member is tied to its settings row by kRows in shortcut_settings.cpp; a new one needs an
// entry there as well as in json_fields, or it is neither loaded nor saved.
struct ShortcutSettings {
  std::string focus_mendrel;
  std::string new_blank_file;
  std::string open_ai_panel;
  std::string redo;
  std::string toggle_source_mode;
  std::string undo;

  static constexpr auto json_fields() {
    using R = ShortcutSettings;
    return json::record("ShortcutSettings", json::required("focusMendrel", &R::focus_mendrel),
                        json::required("newBlankFile", &R::new_blank_file),
                        json::required("openAiPanel", &R::open_ai_panel),
                        json::required("redo", &R::redo),
                        json::required("toggleSourceMode", &R::toggle_source_mode),
                        json::required("undo", &R::undo));
  }
};

}  // namespace mendrel::settings
