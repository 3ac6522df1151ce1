/*
 * Finds a command by name and runs it, answering through the call itself. A name starting with
 * "plugin:" must first pass the capability check; then the table lookup decides, and run_guarded
 * turns exceptions into rejections. The table is a function-local static, so first use builds it
 * once, even with several threads.
 */
#include "main/dispatcher.h"

namespace mendrel::commands {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable built;
    register_builtin_commands(built);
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

namespace {

// The capability's refusal of a built-in command for the calling window, if any.
std::optional<std::string> refuse_builtin(const Invocation& call) {
  const auto* check = call.app != nullptr ? &call.app->context().check_builtin_command : nullptr;
  // Without an application or a check function the answer is a refusal, so a missing check never
  // grants a command.
  if (check == nullptr || !*check) return "Command " + call.command + " not allowed by ACL";
  return (*check)(call.command, call.window ? call.window->label() : std::string());
}

}  // namespace

bool dispatch_command(Invocation& call) {
  return dispatch_command_from(command_table(), call);
}

bool dispatch_command_from(const CommandTable& table, Invocation& call) {
  if (call.command.starts_with("plugin:")) {
    // A refused call has been answered, so the result is true even if the table has no such
    // command.
    if (auto refusal = refuse_builtin(call)) {
      reject_with(call, *refusal);
      return true;
    }
  }
  auto found = table.find(call.command);
  // The call is still unanswered here; false leaves the answer to the caller.
  if (found == table.end()) return false;
  run_guarded(found->second, call);
  return true;
}

void run_guarded(const Command& command, Invocation& call) {
  try {
    command(call);
  } catch (const std::exception& error) {
    reject_with(call, std::string("The call failed: ") + error.what());
  } catch (...) {
    reject_with(call, "The call failed.");
  }
}

}  // namespace mendrel::commands
