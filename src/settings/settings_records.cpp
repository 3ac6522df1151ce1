/*
 * Translates the settings records to and from JSON with explicit key lists. A read_json overload
 * names its keys on a json::RecordReader and finishes with read(node), whose Status it returns;
 * the serialize functions build objects under the same keys. Both sides, and the json_fields lists
 * in the header, must agree on every key. No limits on range or content are set here.
 */
#include "settings/settings_records.h"

namespace mendrel::settings {

// No lower limit is put on contextWindow here; settings_set_ai_config refuses values below 1.
Status read_json(const json::Node& node, AiModelConfig& out) {
  return json::RecordReader("AiModelConfig")
      .required("baseUrl", out.base_url)
      .required("apiKey", out.api_key)
      .required("model", out.model)
      .required("contextWindow", out.context_window)
      .read(node);
}

// No list of allowed texts is given here; normalize in appearance_settings.cpp replaces unknown
// ones with defaults.
Status read_json(const json::Node& node, AppearanceSettings& out) {
  return json::RecordReader("AppearanceSettings")
      .required("density", out.density)
      .required("language", out.language)
      .required("motion", out.motion)
      .read(node);
}

// A negative importedAt is left to sanitize_imported_fonts, which raises it to 0.
Status read_json(const json::Node& node, ImportedEditorFont& out) {
  return json::RecordReader("ImportedEditorFont")
      .required("fileName", out.file_name)
      .required("fontFamily", out.font_family)
      .required("id", out.id)
      .required("importedAt", out.imported_at)
      .required("name", out.name)
      .required("path", out.path)
      .read(node);
}

Status read_json(const json::Node& node, TypographySettings& out) {
  // The fallbacks come from a default-built record, so the initial values in the header are their
  // one source: without editorFontSize the field is 16.
  const TypographySettings defaults;
  return json::RecordReader("TypographySettings")
      .defaulted("editorFontFamily", out.editor_font_family, defaults.editor_font_family)
      .defaulted("editorFontSize", out.editor_font_size, defaults.editor_font_size)
      .defaulted("editorLetterSpacing", out.editor_letter_spacing, defaults.editor_letter_spacing)
      .defaulted("editorLineHeight", out.editor_line_height, defaults.editor_line_height)
      .defaulted("editorSafeAreaRatio", out.editor_safe_area_ratio, defaults.editor_safe_area_ratio)
      .defaulted("importedFonts", out.imported_fonts, defaults.imported_fonts)
      .read(node);
}

// No check for blank shortcuts is asked for here; save_shortcut_settings refuses them.
Status read_json(const json::Node& node, ShortcutSettings& out) {
  return json::RecordReader("ShortcutSettings")
      .required("focusMendrel", out.focus_mendrel)
      .required("newBlankFile", out.new_blank_file)
      .required("openAiPanel", out.open_ai_panel)
      .required("redo", out.redo)
      .required("toggleSourceMode", out.toggle_source_mode)
      .required("undo", out.undo)
      .read(node);
}

// apiKey is written as the record holds it, and settings_get_ai_config fills the record with the
// secret itself, not its marker.
Json serialize_ai_model_config(const AiModelConfig& config) {
  return {{"baseUrl", config.base_url},
          {"apiKey", config.api_key},
          {"model", config.model},
          {"contextWindow", config.context_window}};
}

Json serialize_appearance_settings(const AppearanceSettings& settings) {
  return {
      {"density", settings.density}, {"language", settings.language}, {"motion", settings.motion}};
}

Json serialize_imported_editor_font(const ImportedEditorFont& font) {
  return {{"fileName", font.file_name},
          {"fontFamily", font.font_family},
          {"id", font.id},
          {"importedAt", font.imported_at},
          {"name", font.name},
          {"path", font.path}};
}

Json serialize_imported_editor_fonts(const std::vector<ImportedEditorFont>& fonts) {
  // Starting from an array makes an empty list come out as [] and not as null.
  Json list = Json::array();
  for (const auto& font : fonts) list.push_back(serialize_imported_editor_font(font));
  return list;
}

// The nested fonts go through their own serializer, so a new font key is added there and not here.
Json serialize_typography_settings(const TypographySettings& settings) {
  return {{"editorFontFamily", settings.editor_font_family},
          {"editorFontSize", settings.editor_font_size},
          {"editorLetterSpacing", settings.editor_letter_spacing},
          {"editorLineHeight", settings.editor_line_height},
          {"editorSafeAreaRatio", settings.editor_safe_area_ratio},
          {"importedFonts", serialize_imported_editor_fonts(settings.imported_fonts)}};
}

Json serialize_shortcut_settings(const ShortcutSettings& settings) {
  return {
      {"focusMendrel", settings.focus_mendrel},          {"newBlankFile", settings.new_blank_file},
      {"openAiPanel", settings.open_ai_panel},           {"redo", settings.redo},
      {"toggleSourceMode", settings.toggle_source_mode}, {"undo", settings.undo}};
}

}  // namespace mendrel::settings
