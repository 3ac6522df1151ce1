#include "main/dispatcher.h"

namespace mendrel::commands {

void register_shell_commands(CommandTable&) {}

}  // namespace mendrel::commands
