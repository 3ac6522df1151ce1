// One blocking request to an OpenAI-compatible chat-completions endpoint and its
// decoded reply. Nothing is streamed, nothing retried.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/chat_records.h"
#include "agent/model_config.h"

namespace mendrel::agent {

// "{base}/chat/completions" of an https base URL, or an http one on localhost or
// 127.0.0.1; anything else: "Mendrel Agent base URL must be HTTPS or localhost.".
Result<std::string> chat_completions_endpoint(std::string_view base_url);

// The request body: model, messages, max_tokens (the context window clamped to
// 1024..128000), temperature 0.4, no streaming, the tools, and `reasoning` for the
// model-routing service.
Json chat_request_body(const AgentModelConfig& config, const Json& messages, const Json& tools);

// The first choice's message, or the provider's failure as an error text.
Result<ChatCompletionMessage> send_chat_completion(const std::string& endpoint,
                                                   const AgentModelConfig& config,
                                                   const Json& messages, const Json& tools);

// {"effort", "exclude": false} for the routing service's host unless switched off by
// MENDREL_AGENT_REASONING_ENABLED; the effort from MENDREL_AGENT_REASONING_EFFORT.
std::optional<Json> chat_reasoning_option(const AgentModelConfig& config);

// The first non-empty text of reasoning_content, reasoning and reasoning_details.
std::string reply_reasoning_text(const ChatCompletionMessage& message);
std::string collect_reasoning_text(const Json& value);

// The message of a provider's error body: error.message, error, message, else the body trimmed.
std::string provider_error_message(std::string_view body);

}  // namespace mendrel::agent
