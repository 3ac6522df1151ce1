/*
 * Maps the nested records of a chat reply, from the response through its choices and message down
 * to each tool call's function, between JSON and structs. Every reader names its fields once and
 * states whether each is required, and to_json writes a tool call back.
 */
#include "agent/chat_records.h"

namespace mendrel::agent {

Status read_json(const json::Node& node, ChatToolFunction& out) {
  return json::RecordReader("ChatToolFunction")
      .required("arguments", out.arguments)
      .required("name", out.name)
      .read(node);
}

Status read_json(const json::Node& node, ChatToolCall& out) {
  return json::RecordReader("ChatToolCall")
      .required("id", out.id)
      .required("function", out.function)
      .required("type", out.type)
      .read(node);
}

// Content is optional and tool_calls falls back to an empty list, so callers must test the text
// but can loop over the calls directly.
Status read_json(const json::Node& node, ChatCompletionMessage& out) {
  // A null reasoning field is none; any other value is kept as sent.
  return json::RecordReader("ChatCompletionMessage")
      .optional("content", out.content)
      .optional("reasoning", out.reasoning)
      .optional("reasoning_content", out.reasoning_content)
      .optional("reasoning_details", out.reasoning_details)
      .defaulted("tool_calls", out.tool_calls, std::vector<ChatToolCall>{})
      .read(node);
}

Status read_json(const json::Node& node, ChatCompletionChoice& out) {
  return json::RecordReader("ChatCompletionChoice").required("message", out.message).read(node);
}

// No minimum length is set here; send_chat_completion rejects an empty list itself.
Status read_json(const json::Node& node, ChatCompletionResponse& out) {
  return json::RecordReader("ChatCompletionResponse").required("choices", out.choices).read(node);
}

// The arguments go back as the same text inside a JSON string, not as a nested object.
Json to_json(const ChatToolCall& call) {
  return {{"function", {{"arguments", call.function.arguments}, {"name", call.function.name}}},
          {"id", call.id},
          {"type", call.type}};
}

}  // namespace mendrel::agent
