// The command table: every front-end command by its exact name.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "main/command_args.h"

namespace mendrel::commands {

using Command = std::function<void(Invocation&)>;
using CommandTable = std::map<std::string, Command, std::less<>>;

// The table, built once on first use.
const CommandTable& command_table();

// Runs the named command and returns true, or returns false for an unknown name.
bool dispatch_command(Invocation& call);

// Each area adds its commands to the table.
void register_shell_commands(CommandTable& table);

}  // namespace mendrel::commands
