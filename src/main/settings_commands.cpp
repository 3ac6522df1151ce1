// The settings and About commands.
#include "main/dispatcher.h"
#include "main/focus_shortcut.h"
#include "settings/about.h"
#include "settings/ai_model_settings.h"
#include "settings/appearance_settings.h"
#include "settings/settings_store.h"
#include "settings/shortcut_settings.h"
#include "settings/typography_settings.h"

namespace mendrel::commands {
namespace {

using StatePtr = std::shared_ptr<AppState>;
using FocusStatePtr = std::shared_ptr<FocusShortcutState>;

// Any stored text other than exactly "false" counts as on, so "False" or "0" also reads as true. A
// failed read is passed on as an error instead of being answered with a default.
Result<bool> get_auto_save(const StatePtr& state) {
  auto stored = settings::read_setting(*state, "autoSave");
  if (!stored) return fail(stored.error());
  return *stored != "false";
}

// Writes the two words that `get_auto_save` compares against, so both must change together. The
// requested value is answered only once the write has succeeded; it is not read back.
Result<bool> set_auto_save(const StatePtr& state, bool enabled) {
  auto written = settings::write_setting(*state, "autoSave", enabled ? "true" : "false");
  if (!written) return fail(written.error());
  return enabled;
}

// The shortcut commands keep the focus shortcut in step with the settings they answer.
Result<settings::ShortcutSettings> with_focus_shortcut(
    platform::App* app, FocusShortcutState& focus_state,
    Result<settings::ShortcutSettings> shortcut_settings) {
  // With failed settings there is no shortcut to register, so the present registration is left
  // alone and the error goes back unchanged. The answer is the settings result itself, whatever
  // the registration does.
  if (shortcut_settings)
    register_focus_shortcut(*app, focus_state, shortcut_settings->focus_mendrel);
  return shortcut_settings;
}

}  // namespace

// Binds each command name to its handler. The entries of `inputs` stand in the order of the
// handler's parameters, and the quoted names are the keys under which the page passes its
// arguments, so renaming one breaks its callers.
void register_settings_commands(CommandTable& table) {
  using namespace settings;
  define_state_command(table, "settings_get_theme", settings_get_theme);
  define_state_argument_command(table, "settings_set_theme", string_arg("theme"),
                                settings_set_theme);
  define_command(table, "settings_get_auto_save", inputs(state_input<AppState>("state")),
                 get_auto_save);
  // The state comes first and the page's "enabled" second, matching `set_auto_save(state,
  // enabled)`.
  define_command(table, "settings_set_auto_save",
                 inputs(state_input<AppState>("state"), bool_arg("enabled")), set_auto_save);
  define_state_command(table, "settings_get_ai_config", settings_get_ai_config);
  define_state_argument_command(table, "settings_set_ai_config",
                                record_arg<AiModelConfig>("config"), settings_set_ai_config);
  define_state_command(table, "settings_get_appearance_settings", settings_get_appearance_settings);
  define_state_argument_command(table, "settings_set_appearance_settings",
                                record_arg<AppearanceSettings>("settings"),
                                settings_set_appearance_settings);
  define_state_command(table, "settings_get_typography_settings", settings_get_typography_settings);
  define_state_argument_command(table, "settings_set_typography_settings",
                                record_arg<TypographySettings>("settings"),
                                settings_set_typography_settings);
  define_state_argument_command(table, "settings_import_editor_font", string_arg("fontPath"),
                                settings_import_editor_font);
  define_state_argument_command(table, "settings_remove_editor_font", string_arg("fontId"),
                                settings_remove_editor_font);
  // Reading these settings also registers the shortcut again, so this getter has an effect beyond
  // its answer. It therefore needs the app handle and the focus state besides `AppState`.
  define_command(table, "settings_get_shortcut_settings",
                 inputs(app_handle(), state_input<AppState>("state"),
                        state_input<FocusShortcutState>("focusState")),
                 [](platform::App* app, const StatePtr& state, const FocusStatePtr& focus_state) {
                   return with_focus_shortcut(app, *focus_state, load_shortcut_settings(*state));
                 });
  define_command(table, "settings_set_shortcut_settings",
                 inputs(app_handle(), state_input<AppState>("state"),
                        state_input<FocusShortcutState>("focusState"),
                        record_arg<ShortcutSettings>("settings")),
                 [](platform::App* app, const StatePtr& state, const FocusStatePtr& focus_state,
                    ShortcutSettings settings) {
                   // The save runs first, as an argument, and the shortcut is registered from the
                   // settings it answers rather than from the record the page sent. If the save
                   // fails, the earlier registration stays in force.
                   return with_focus_shortcut(app, *focus_state,
                                              save_shortcut_settings(*state, std::move(settings)));
                 });
  define_command(table, "app_get_info", inputs(), app_get_info);
  define_command(table, "app_list_open_source_components", inputs(),
                 app_list_open_source_components);
}

}  // namespace mendrel::commands
