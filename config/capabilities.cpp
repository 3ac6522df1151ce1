/*
 * Decides whether a page may call a built-in shell command. A constant list of areas and command
 * names is expanded by build_permitted_commands into a map keyed by the full command text;
 * check_builtin_command then looks a key up there and compares the caller's window label with the
 * grants it finds. A command absent from the list gets no entry and is refused, so permitting one
 * means adding it to the list.
 */
#include "config/capabilities.h"

#include <algorithm>
#include <initializer_list>

namespace mendrel::config {
namespace {

// Both members are views. The initializer_list does not own its strings; their array lives as long
// as the braced object it was written in, so a copy must not outlive that object.
struct AreaCommands {
  std::string_view area;
  std::initializer_list<std::string_view> commands;
};

// The core default sets and the dialog plugin's default set, one command per permission.
const AreaCommands kGranted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "shell_version", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

}  // namespace

PermittedCommands build_permitted_commands() {
  PermittedCommands table;
  for (const auto& [area, commands] : kGranted) {
    for (auto command : commands) {
      // Area "dialog" with command "open" gives "plugin:dialog|open", granted to the window label
      // "main" and to no webview label. Assigning through the key means a name listed twice in one
      // area still yields a single entry with one grant.
      table.allowed["plugin:" + std::string(area) + "|" + std::string(command)] = {
          CommandGrant{true, {"main"}, {}}};
    }
  }
  return table;
}

std::optional<std::string> check_builtin_command(const PermittedCommands& table,
                                                 std::string_view key,
                                                 std::string_view window_label) {
  // The map's transparent comparator lets find take the string_view without building a string.
  auto grants = table.allowed.find(key);
  if (grants != table.allowed.end()) {
    // Label patterns here are exact labels: the capability uses no wildcard.
    auto matches = [&](const CommandGrant& grant) {
      // The grant must be local; after that, a match in either label list is enough.
      return grant.local &&
             (std::ranges::find(grant.window_labels, window_label) != grant.window_labels.end() ||
              std::ranges::find(grant.webview_labels, window_label) != grant.webview_labels.end());
    };
    if (std::ranges::any_of(grants->second, matches)) return std::nullopt;
  }
  // Reached both for an unknown key and for a known key whose grants do not match, so the caller
  // sees the same text in either case.
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace mendrel::config
