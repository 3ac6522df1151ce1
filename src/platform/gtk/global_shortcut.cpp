// Accelerator texts such as "Ctrl+Shift+K" turned into the form keybinder binds.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "base/glib_handle.h"
#include "base/text.h"
#include "platform/gtk/gtk_shell.h"

namespace mendrel::platform {
namespace {

// Compares the lower-cased name with a table of aliases, so "Ctrl", "CTRL" and "CmdOrCtrl" all
// give "<Control>". A name outside the table gives nullopt, which the caller accepts only for the
// last part of an accelerator.
std::optional<std::string_view> modifier_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kModifiers[] = {
      {"ctrl", "<Control>"},      {"control", "<Control>"}, {"commandorcontrol", "<Control>"},
      {"cmdorctrl", "<Control>"}, {"alt", "<Alt>"},         {"option", "<Alt>"},
      {"shift", "<Shift>"},       {"command", "<Super>"},   {"cmd", "<Super>"},
      {"super", "<Super>"},       {"meta", "<Super>"},
  };
  const std::string key = text::ascii_lowercase(name);
  for (const auto& [alias, modifier] : kModifiers) {
    if (alias == key) return modifier;
  }
  return std::nullopt;
}

// Tries the alias table first, then the one-byte rule, then hands the name on unchanged. It never
// refuses a name: an unknown one is caught later, when GTK's parser finds no key for it.
std::string key_name_for(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"esc", "Escape"},
      {"escape", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"=", "equal"},
      {"-", "minus"},
      {",", "comma"},
      {".", "period"},
      {"/", "slash"},
      {";", "semicolon"},
      {"'", "apostrophe"},
      {"[", "bracketleft"},
      {"]", "bracketright"},
      {"\\", "backslash"},
      {"`", "grave"},
  };
  const std::string key = text::ascii_lowercase(name);
  for (const auto& [alias, keysym] : kKeys) {
    if (alias == key) return std::string(keysym);
  }
  // Lower case here keeps Shift a matter of the modifiers alone: "K" gives "k", just as "k" does.
  if (name.size() == 1) return key;  // letters and digits
  return std::string(name);          // F1..F24 and other key names as GTK spells them
}

}  // namespace

// Splits at each "+", collects the modifiers, then has GTK parse the text and write it again.
// "Ctrl+Shift+K" is collected as "<Control><Shift>" and "k". The round trip through GTK gives one
// spelling per shortcut, so "Shift+Ctrl+K" ends as the same text.
Result<std::string> to_keybinder_accelerator(std::string_view accelerator) {
  std::string modifiers;
  std::string key;
  std::size_t start = 0;
  // The bound includes the end of the text, so an empty part there is still looked at and refused:
  // "Ctrl+" comes back with start 5 and size 5, and an empty accelerator fails the same way.
  while (start <= accelerator.size()) {
    auto end = accelerator.find('+', start);
    // A trailing "+" names the plus key itself ("Ctrl++").
    if (end == start && end + 1 == accelerator.size()) end = std::string_view::npos;
    std::string_view part =
        accelerator.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty())
      return fail("Couldn't parse accelerator \"" + std::string(accelerator) + "\"");
    // A modifier counts only before the last part, and anything else there is refused: "K+Ctrl"
    // fails at "K".
    if (auto modifier = modifier_for(part); modifier && end != std::string_view::npos) {
      modifiers += *modifier;
    } else if (end == std::string_view::npos) {
      key = key_name_for(part);
    } else {
      return fail("Couldn't parse accelerator \"" + std::string(accelerator) + "\"");
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string service_form = modifiers + key;
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(service_form.c_str(), &keyval, &mods);
  // GTK's parser has no error result; a key value of zero is its sign that the text was not
  // understood.
  if (key.empty() || keyval == 0) {
    return fail("Couldn't parse accelerator \"" + std::string(accelerator) + "\"");
  }
  // GTK allocates this text, so a handle owns it while the result takes its copy.
  return base::TextHandle(gtk_accelerator_name(keyval, mods)).get();
}

}  // namespace mendrel::platform
