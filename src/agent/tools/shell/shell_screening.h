// The refusals a command meets before a shell tool runs it: fixed rule tables for
// POSIX shell text and for PowerShell, matched on the command's text with the
// workspace root's own spelling shortened to ".". Textual only: no parsing, no
// variables, no look at the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mendrel::agent::tools {

// None, or the message of the first rule the command breaks.
std::optional<std::string> screen_bash_command(std::string_view command, std::string_view root);
std::optional<std::string> screen_powershell_command(std::string_view command,
                                                     std::string_view root);

// The command with every whole-path occurrence of the root (followed by "/", a
// delimiter or the end) replaced by ".".
std::string normalize_command_for_screening(std::string_view command, std::string_view root);

// Whether the text names an absolute path outside /dev/null and the usual bin folders.
bool contains_disallowed_absolute_path(std::string_view text);

}  // namespace mendrel::agent::tools
