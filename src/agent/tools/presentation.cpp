/*
 * Labels, icons and summaries all come from the tool table: the functions look the name up there
 * and fall back to a fixed answer, or none, when it is not found. A summary also parses the call's
 * arguments and sends the chosen text through the condensing step.
 */
#include "agent/tools/presentation.h"

#include <glib.h>

#include "agent/tools/tool_input.h"
#include "agent/tools/tool_table.h"
#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

constexpr std::size_t kSummaryMaxBytes = 90;
constexpr std::size_t kSummaryKeptChars = 87;

}  // namespace

std::string_view tool_display_label(std::string_view name) {
  const auto* tool = find_agent_tool(name);
  return tool != nullptr ? tool->label : "Run tool";
}

std::string_view tool_icon_name(std::string_view name) {
  const auto* tool = find_agent_tool(name);
  return tool != nullptr ? tool->icon : "terminal";
}

std::optional<std::string> tool_call_summary(std::string_view name, std::string_view arguments) {
  const auto* tool = find_agent_tool(name);
  if (tool == nullptr) return std::nullopt;
  // A tool without a summary key has no argument to show, so its arguments are not even parsed.
  if (tool->summary_key.empty()) return "Current workspace";
  const Json input = parse_tool_input(arguments);
  auto text = optional_text(input, tool->summary_key);
  if (!text && !tool->summary_fallback_key.empty()) {
    text = optional_text(input, tool->summary_fallback_key);
  }
  if (!text) return std::nullopt;
  return condense_summary_text(*text);
}

std::string condense_summary_text(std::string_view text) {
  const std::string joined = text::collapse_whitespace(text);
  if (joined.size() <= kSummaryMaxBytes) return joined;
  const char* cut = joined.data();
  const char* joined_end = joined.data() + joined.size();
  // Steps by UTF-8 character, so the cut does not fall inside one. 91 ASCII letters keep 87 and,
  // with the dots, end at 90 bytes.
  for (std::size_t kept = 0; kept < kSummaryKeptChars && cut < joined_end; ++kept) {
    cut = g_utf8_next_char(cut);
  }
  return std::string(joined.data(), static_cast<std::size_t>(cut - joined.data())) + "...";
}

}  // namespace mendrel::agent::tools
