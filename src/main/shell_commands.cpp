// Commands that reach outside the program: the renderer console, links and paths
// handed to the desktop, the file manager and the clipboard.
#include <cstdint>
#include <iostream>

#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

void log_renderer_console(std::int64_t level, const std::string& message,
                          const std::optional<std::string>& source_id,
                          std::optional<std::int64_t> line) {
  // One write per line so that lines of concurrent writers do not interleave.
  std::string text = "[Mendrel Renderer:" + std::to_string(level) + "] " + message + " (" +
                     source_id.value_or("renderer") + ":" + std::to_string(line.value_or(0)) +
                     ")\n";
  std::cout << text << std::flush;
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  define_command(table, "app_log_renderer_console",
                 inputs(i64_arg("level"), string_arg("message"), optional_string_arg("sourceId"),
                        optional_i64_arg("line")),
                 log_renderer_console);
}

}  // namespace mendrel::commands
