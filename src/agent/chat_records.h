// The records of a chat-completions reply: the choices, the assistant's message and
// the tool calls in it, read by the JSON reader's record rules. A tool call is
// written back as received: {function: {arguments, name}, id, type}.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"

namespace mendrel::agent {

using Json = json::Json;

struct ChatToolFunction {
  std::string arguments;  // the tool input as JSON text, kept unparsed
  std::string name;

  static constexpr auto json_fields() {
    using R = ChatToolFunction;
    return json::record("ChatToolFunction", json::required("arguments", &R::arguments),
                        json::required("name", &R::name));
  }
};

// Declared in the order id, function, type; the array form follows it.
struct ChatToolCall {
  std::string id;
  ChatToolFunction function;
  std::string type;

  static constexpr auto json_fields() {
    using R = ChatToolCall;
    return json::record("ChatToolCall", json::required("id", &R::id),
                        json::required("function", &R::function), json::required("type", &R::type));
  }
};

struct ChatCompletionMessage {
  std::optional<std::string> content;
  std::optional<Json> reasoning;
  std::optional<Json> reasoning_content;
  std::optional<Json> reasoning_details;
  std::vector<ChatToolCall> tool_calls;

  // A null reasoning field is none; any other value is kept as sent.
  static constexpr auto json_fields() {
    using R = ChatCompletionMessage;
    return json::record("ChatCompletionMessage", json::optional("content", &R::content),
                        json::optional("reasoning", &R::reasoning),
                        json::optional("reasoning_content", &R::reasoning_content),
                        json::optional("reasoning_details", &R::reasoning_details),
                        json::defaulted("tool_calls", &R::tool_calls));
  }
};

struct ChatCompletionChoice {
  ChatCompletionMessage message;

  static constexpr auto json_fields() {
    using R = ChatCompletionChoice;
    return json::record("ChatCompletionChoice", json::required("message", &R::message));
  }
};

struct ChatCompletionResponse {
  std::vector<ChatCompletionChoice> choices;

  static constexpr auto json_fields() {
    using R = ChatCompletionResponse;
    return json::record("ChatCompletionResponse", json::required("choices", &R::choices));
  }
};

}  // namespace mendrel::agent
