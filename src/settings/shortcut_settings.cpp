/*
 * Loads and saves the keyboard shortcuts by walking one table, kRows, that ties each settings key
 * to its default and its ShortcutSettings member. Both directions use the same table, so adding a
 * row covers loading and saving.
 */
#include "settings/shortcut_settings.h"

#include <optional>

#include "base/text.h"
#include "settings/settings_store.h"

namespace mendrel::settings {
namespace {

struct ShortcutRow {
  const char* key;
  const char* fallback;
  // A pointer to member lets one loop reach every field: settings.*row.field is the text for this
  // row.
  std::string ShortcutSettings::*field;
  // A stored value equal to this reads as the default.
  std::optional<std::string_view> obsolete;
};

const ShortcutRow kRows[] = {
    {"shortcutFocusMendrel", "Ctrl+Q", &ShortcutSettings::focus_mendrel, std::nullopt},
    {"shortcutNewBlankFile", "Ctrl+N", &ShortcutSettings::new_blank_file, std::nullopt},
    // "Ctrl+Q" was the palette's default before it became the focus shortcut.
    {"shortcutOpenAiPanel", "Ctrl+J", &ShortcutSettings::open_ai_panel, "Ctrl+Q"},
    {"shortcutRedo", "Ctrl+Shift+Z", &ShortcutSettings::redo, std::nullopt},
    {"shortcutToggleSourceMode", "Ctrl+/", &ShortcutSettings::toggle_source_mode, std::nullopt},
    {"shortcutUndo", "Ctrl+Z", &ShortcutSettings::undo, std::nullopt},
};

}  // namespace

Result<ShortcutSettings> load_shortcut_settings(const AppState& state) {
  ShortcutSettings settings;
  for (const auto& row : kRows) {
    auto value = read_setting_or_default(state, row.key, row.fallback, row.obsolete);
    if (!value) return fail(value.error());
    settings.*row.field = std::move(*value);
  }
  return settings;
}

Result<ShortcutSettings> save_shortcut_settings(const AppState& state, ShortcutSettings settings) {
  // All values are trimmed and checked before any is written, so one blank shortcut leaves every
  // row as it was.
  for (const auto& row : kRows) {
    auto& value = settings.*row.field;
    value = text::trim_whitespace(value);
    if (value.empty()) return fail("Invalid shortcut settings.");
  }
  // A failed write here stops the loop with the rows before it already replaced.
  for (const auto& row : kRows) {
    if (auto written = write_setting(state, row.key, settings.*row.field); !written) {
      return fail(written.error());
    }
  }
  return settings;
}

}  // namespace mendrel::settings
