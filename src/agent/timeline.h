// Timeline items: the records that describe each visible step of a turn (the
// model's reasoning in one reply, one tool call) to the page and to the store.
//
//   {action, detail, icon, id, openable, status ("running", "success", "error"), summary}
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/chat_records.h"

namespace mendrel::agent {

// "Thinking" with the reply's reasoning; the running and the finished item share `id`.
Json reasoning_timeline_item(const std::string& id, const std::string& reasoning,
                             std::string_view status);

// The item announced before a tool runs: its detail is the arguments text as sent.
Json running_tool_item(const ChatToolCall& call);

// The finished item: the error text when there is one, else the result as pretty JSON.
Json agent_timeline_item(const ChatToolCall& call, std::string_view status, const Json& result,
                         const std::optional<std::string>& error);

// More than 8000 characters become the first 8000, a line feed and "...truncated for display".
std::string cap_detail_text(std::string_view text);

// Appends the text with every character but an ASCII letter, digit or "_" as "-".
void slug_id_chars(std::string_view text, std::string& out);

}  // namespace mendrel::agent
