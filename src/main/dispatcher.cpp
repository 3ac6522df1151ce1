#include "main/dispatcher.h"

namespace mendrel::commands {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable built;
    register_shell_commands(built);
    register_window_commands(built);
    register_media_commands(built);
    register_settings_commands(built);
    register_workspace_commands(built);
    register_draft_commands(built);
    register_agent_commands(built);
    register_updater_commands(built);
    register_version_commands(built);
    register_github_commands(built);
    register_export_commands(built);
    register_remote_commands(built);
    return built;
  }();
  return table;
}

bool dispatch_command(Invocation& call) {
  const auto& table = command_table();
  auto found = table.find(call.command);
  if (found == table.end()) return false;
  found->second(call);
  return true;
}

}  // namespace mendrel::commands
