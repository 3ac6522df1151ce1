#include "agent/tools/presentation.h"

#include <glib.h>

#include <array>

#include "agent/tools/tool_input.h"
#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

struct Presentation {
  std::string_view name;
  std::string_view label;
  std::string_view icon;
  std::string_view summary_key;  // empty: no argument speaks for the call
};

constexpr std::array kPresentations{
    Presentation{"get_workspace_directory_tree", "Inspect workspace tree", "folder-tree", ""},
    Presentation{"glob_search", "Find files", "search", "pattern"},
    Presentation{"grep_search", "Search content", "search-code", "pattern"},
    Presentation{"read_file", "Read file", "file-text", "path"},
    Presentation{"edit_file", "Edit file", "file-pen-line", "path"},
    Presentation{"write_file", "Write file", "save", "path"},
    Presentation{"WebFetch", "Fetch web page", "link", "url"},
    Presentation{"WebSearch", "Search web", "globe", "query"},
    Presentation{"REPL", "Run code", "play", "language"},
    Presentation{"PowerShell", "Run PowerShell", "terminal-square", "command"},
    Presentation{"run_bash_command", "Run command", "terminal", "command"},
};

const Presentation* find_presentation(std::string_view name) {
  for (const auto& presentation : kPresentations) {
    if (presentation.name == name) return &presentation;
  }
  return nullptr;
}

constexpr std::size_t kSummaryMaxBytes = 90;
constexpr std::size_t kSummaryKeptChars = 87;

}  // namespace

std::string_view tool_display_label(std::string_view name) {
  const auto* presentation = find_presentation(name);
  return presentation != nullptr ? presentation->label : "Run tool";
}

std::string_view tool_icon_name(std::string_view name) {
  const auto* presentation = find_presentation(name);
  return presentation != nullptr ? presentation->icon : "terminal";
}

std::optional<std::string> tool_call_summary(std::string_view name, std::string_view arguments) {
  const auto* presentation = find_presentation(name);
  if (presentation == nullptr) return std::nullopt;
  if (presentation->summary_key.empty()) return "Current workspace";
  const Json input = parse_tool_input(arguments);
  auto text = optional_text(input, presentation->summary_key);
  if (!text && name == "REPL") text = optional_text(input, "code");
  if (!text) return std::nullopt;
  return condense_summary_text(*text);
}

std::string condense_summary_text(std::string_view text) {
  const std::string joined = text::collapse_whitespace(text);
  if (joined.size() <= kSummaryMaxBytes) return joined;
  const char* cut = joined.data();
  const char* joined_end = joined.data() + joined.size();
  for (std::size_t kept = 0; kept < kSummaryKeptChars && cut < joined_end; ++kept) {
    cut = g_utf8_next_char(cut);
  }
  return std::string(joined.data(), static_cast<std::size_t>(cut - joined.data())) + "...";
}

}  // namespace mendrel::agent::tools
