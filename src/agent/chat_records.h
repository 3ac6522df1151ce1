// The records of a chat-completions reply: the choices, the assistant's message and
// the tool calls in it, read by the JSON reader's record rules.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"

namespace mendrel::agent {

using Json = json::Json;

struct ChatToolFunction {
  std::string arguments;  // the tool input as JSON text, kept unparsed
  std::string name;
};

// Declared in the order id, function, type; the array form follows it.
struct ChatToolCall {
  std::string id;
  ChatToolFunction function;
  std::string type;
};

struct ChatCompletionMessage {
  std::optional<std::string> content;
  std::optional<Json> reasoning;
  std::optional<Json> reasoning_content;
  std::optional<Json> reasoning_details;
  std::vector<ChatToolCall> tool_calls;
};

struct ChatCompletionChoice {
  ChatCompletionMessage message;
};

struct ChatCompletionResponse {
  std::vector<ChatCompletionChoice> choices;
};

Status read_json(const json::Node& node, ChatToolFunction& out);
Status read_json(const json::Node& node, ChatToolCall& out);
Status read_json(const json::Node& node, ChatCompletionMessage& out);
Status read_json(const json::Node& node, ChatCompletionChoice& out);
Status read_json(const json::Node& node, ChatCompletionResponse& out);

// {function: {arguments, name}, id, type}, the texts as received.
Json to_json(const ChatToolCall& call);

}  // namespace mendrel::agent
