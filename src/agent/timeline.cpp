/*
 * Builds the JSON items that show a turn's steps. Reasoning items take their id from the caller,
 * while running and finished tool items both go through tool_item. That function derives the id
 * from the call's own id, so the finished item can be matched to the running one. Text is measured
 * in UTF-8 characters, not bytes, when it is capped or turned into an id.
 */
#include "agent/timeline.h"

#include "agent/tools/presentation.h"
#include "base/text.h"

namespace mendrel::agent {
namespace {

constexpr std::size_t kDetailCapCharacters = 8000;

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte begins a character.
bool starts_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

bool is_slug_char(char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_';
}

Json tool_item(const ChatToolCall& call, std::string_view status, std::string detail) {
  std::string id = "tool-";
  slug_id_chars(call.id, id);
  const auto summary = tools::tool_call_summary(call.function.name, call.function.arguments);
  return {{"action", tools::tool_display_label(call.function.name)},
          {"detail", std::move(detail)},
          {"icon", tools::tool_icon_name(call.function.name)},
          {"id", std::move(id)},
          {"openable", true},
          {"status", status},
          {"summary", summary ? Json(*summary) : Json(nullptr)}};
}

}  // namespace

Json reasoning_timeline_item(const std::string& id, const std::string& reasoning,
                             std::string_view status) {
  return {{"action", "Thinking"},
          {"detail", cap_detail_text(reasoning)},
          {"icon", "brain"},
          {"id", id},
          {"openable", !text::trim_whitespace(reasoning).empty()},
          {"status", status},
          {"summary", status == "running" ? "Reasoning in progress" : "Reasoning complete"}};
}

Json running_tool_item(const ChatToolCall& call) {
  return tool_item(call, "running", call.function.arguments);
}

Json agent_timeline_item(const ChatToolCall& call, std::string_view status, const Json& result,
                         const std::optional<std::string>& error) {
  // An error takes the place of the result, which is then not shown.
  return tool_item(call, status, cap_detail_text(error ? *error : json::write_pretty(result)));
}

std::string cap_detail_text(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!starts_character(text[at])) continue;
    // Tested at the start of the 8001st character, so exactly 8000 pass whole and the cut never
    // splits a multi-byte character.
    if (characters == kDetailCapCharacters) {
      return std::string(text.substr(0, at)) + "\n...truncated for display";
    }
    ++characters;
  }
  return std::string(text);
}

void slug_id_chars(std::string_view text, std::string& out) {
  for (const char byte : text) {
    if (is_slug_char(byte)) {
      out.push_back(byte);
    } else if (starts_character(byte)) {
      out.push_back('-');
    }
  }
}

}  // namespace mendrel::agent
