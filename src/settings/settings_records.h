// The settings records exchanged with the page: their fields, their readers
// and their JSON forms (objects, so keys come in ascending byte order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"

namespace mendrel::settings {

using Json = json::Json;

struct AiModelConfig {
  std::string base_url;
  std::string api_key;
  std::string model;
  std::int64_t context_window = 0;
};

struct AppearanceSettings {
  std::string density;
  std::string language;
  std::string motion;
};

struct ImportedEditorFont {
  std::string file_name;
  std::string font_family;
  std::string id;
  std::int64_t imported_at = 0;
  std::string name;
  std::string path;

  bool operator==(const ImportedEditorFont&) const = default;
};

struct TypographySettings {
  std::string editor_font_family = "inter";
  std::int64_t editor_font_size = 16;
  double editor_letter_spacing = 0;
  double editor_line_height = 1.75;
  double editor_safe_area_ratio = 15;
  std::vector<ImportedEditorFont> imported_fonts;
};

struct ShortcutSettings {
  std::string focus_mendrel;
  std::string new_blank_file;
  std::string open_ai_panel;
  std::string redo;
  std::string toggle_source_mode;
  std::string undo;
};

// Readers for json::read_value (object or array form, the reader's own texts).
Status read_json(const json::Node& node, AiModelConfig& out);
Status read_json(const json::Node& node, AppearanceSettings& out);
Status read_json(const json::Node& node, ImportedEditorFont& out);
Status read_json(const json::Node& node, TypographySettings& out);
Status read_json(const json::Node& node, ShortcutSettings& out);

Json serialize_ai_model_config(const AiModelConfig& config);
Json serialize_appearance_settings(const AppearanceSettings& settings);
Json serialize_imported_editor_font(const ImportedEditorFont& font);
Json serialize_imported_editor_fonts(const std::vector<ImportedEditorFont>& fonts);
Json serialize_typography_settings(const TypographySettings& settings);
Json serialize_shortcut_settings(const ShortcutSettings& settings);

}  // namespace mendrel::settings
