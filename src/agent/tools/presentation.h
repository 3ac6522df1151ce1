// How the agent palette shows a tool call: its action label, icon name and a
// one-line summary of its arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mendrel::agent::tools {

// "Run tool" for a name that is not a tool's.
std::string_view tool_display_label(std::string_view name);
// "terminal" for a name without an icon of its own.
std::string_view tool_icon_name(std::string_view name);
// The argument that best says what the call does, condensed; none when it has none.
std::optional<std::string> tool_call_summary(std::string_view name, std::string_view arguments);
// White-space runs folded to one space, ends trimmed, and at most 90 bytes: a
// longer text keeps its first 87 characters and gains "...".
std::string condense_summary_text(std::string_view text);

}  // namespace mendrel::agent::tools
