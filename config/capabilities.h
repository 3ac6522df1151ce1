// The built-in shell commands ("plugin:{area}|{command}") the page may call:
// the capability of the window "main", resolved into a fixed table.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::config {

struct CommandGrant {
  bool local = true;  // the program's own pages only
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
};

struct PermittedCommands {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  bool own_commands_in_table = false;  // the program's own commands need no entry
};

PermittedCommands build_permitted_commands();

// Nothing when the page of `window_label` (a page of the program's own origin)
// may call `key`; otherwise "Command {key} not allowed by ACL".
std::optional<std::string> check_builtin_command(const PermittedCommands& table,
                                                 std::string_view key,
                                                 std::string_view window_label);

}  // namespace mendrel::config
