/*
 * Builds a chat request, sends it and reduces the reply to one message or one error text.
 * send_chat_completion takes an endpoint made beforehand by chat_completions_endpoint, gets its
 * body from chat_request_body and, on a bad status, lets provider_error_message find the readable
 * part of the reply. The reasoning helpers work at both ends: one decides whether to ask for
 * reasoning, the others gather its text from a decoded message. No state is kept between calls
 * apart from the cached routing host.
 */
#include "agent/chat_exchange.h"

#include <algorithm>
#include <array>

#include "base/dotenv.h"
#include "base/http_client.h"
#include "base/text.h"
#include "base/url.h"

namespace mendrel::agent {
namespace {

constexpr std::string_view kEndpointSuffix = "/chat/completions";
constexpr std::int64_t kMinTokens = 1024;
constexpr std::int64_t kMaxTokens = 128000;
constexpr std::array<std::string_view, 6> kEfforts{"low",   "high",   "none",
                                                   "xhigh", "medium", "minimal"};
constexpr std::array<std::string_view, 4> kOffWords{"0", "no", "off", "false"};

bool is_local_http(std::string_view text) {
  for (std::string_view host : {"http://localhost", "http://127.0.0.1"}) {
    if (!text.starts_with(host)) continue;
    const std::string_view rest = text.substr(host.size());
    if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
  }
  return false;
}

std::optional<std::string> url_host(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed || !parsed->host()) return std::nullopt;
  return text::ascii_lowercase(*parsed->host());
}

}  // namespace

Result<std::string> chat_completions_endpoint(std::string_view base_url) {
  std::string text = text::trim_whitespace(base_url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty() || !(text.starts_with("https://") || is_local_http(text))) {
    return fail("Mendrel Agent base URL must be HTTPS or localhost.");
  }
  // A base that already names the full endpoint is accepted as it is, so the suffix is not added
  // twice.
  if (text.ends_with(kEndpointSuffix)) return text;
  return text + std::string(kEndpointSuffix);
}

std::optional<Json> chat_reasoning_option(const AgentModelConfig& config) {
  // Computed on the first call and kept. The dereference requires kDefaultAgentBaseUrl to parse as
  // a URL with a host.
  static const std::string routing_host = *url_host(kDefaultAgentBaseUrl);
  const auto host = url_host(config.base_url);
  // The added dot limits the suffix match to true subdomains; a host that merely ends in the same
  // letters does not count.
  if (!host || (*host != routing_host && !host->ends_with("." + routing_host))) {
    return std::nullopt;
  }
  // Only the listed off words, in any letter case, disable reasoning. An unset variable or any
  // other text leaves it on.
  if (auto enabled = read_env_or_dotenv("MENDREL_AGENT_REASONING_ENABLED")) {
    if (std::ranges::find(kOffWords, text::ascii_lowercase(*enabled)) != kOffWords.end())
      return std::nullopt;
  }
  std::string effort =
      text::ascii_lowercase(read_env_or_dotenv("MENDREL_AGENT_REASONING_EFFORT").value_or(""));
  // An unset or unknown effort becomes "high". "none" is in the list, so it is sent as an effort
  // and does not drop the option.
  if (std::ranges::find(kEfforts, effort) == kEfforts.end()) effort = "high";
  return Json{{"effort", effort}, {"exclude", false}};
}

Json chat_request_body(const AgentModelConfig& config, const Json& messages, const Json& tools) {
  // A context window of 500 asks for 1024 tokens and one of 200000 asks for 128000; values between
  // the bounds pass unchanged.
  Json body = {{"max_tokens", std::clamp(config.context_window, kMinTokens, kMaxTokens)},
               {"messages", messages},
               {"model", config.model},
               {"stream", false},
               {"temperature", 0.4}};
  // Providers refuse an empty tool list, so with no tools there is no tool choice either.
  if (!tools.empty()) {
    body["parallel_tool_calls"] = false;
    body["tool_choice"] = "auto";
    body["tools"] = tools;
  }
  if (auto reasoning = chat_reasoning_option(config)) body["reasoning"] = std::move(*reasoning);
  return body;
}

Result<ChatCompletionMessage> send_chat_completion(const std::string& endpoint,
                                                   const AgentModelConfig& config,
                                                   const Json& messages, const Json& tools) {
  http::Request request("POST", endpoint);
  request.headers = {{"Authorization", "Bearer " + config.api_key},
                     {"HTTP-Referer", "https://mendrel.app"},
                     {"X-Title", "Mendrel"}};
  request.set_json_body(chat_request_body(config, messages, tools));
  auto reply = http::send(request);
  if (!reply) return fail(reply.error().text);
  // Any status outside 200 to 299 is a failure, redirects included. Its body is searched for a
  // message and not decoded as a completion.
  if (reply->status < 200 || reply->status > 299) {
    return fail("Mendrel Agent provider request failed with status " +
                std::to_string(reply->status) + ". " + provider_error_message(reply->text()));
  }
  auto decoded = http::decode_json<ChatCompletionResponse>(*reply);
  if (!decoded) return fail(decoded.error());
  // This test must precede front(), which is undefined on an empty vector.
  if (decoded->choices.empty()) return fail("Mendrel Agent returned no choices.");
  return std::move(decoded->choices.front().message);
}

// Strings are taken whole and array elements are joined without a separator:
// [{"text":"a"},{"summary":"b"}] gives "ab". In an object the first key present decides, even if
// its value yields no text. Numbers, booleans and null give an empty string.
std::string collect_reasoning_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string text;
  if (value.is_array()) {
    for (const Json& element : value) text += collect_reasoning_text(element);
  } else if (value.is_object()) {
    for (const char* key : {"text", "summary", "content", "reasoning", "reasoning_content"}) {
      if (value.contains(key)) return collect_reasoning_text(value[key]);
    }
  }
  return text;
}

// The fields are alternatives and are not joined, so reasoning sent in two of them appears once. A
// field that is present but yields no text passes the turn to the next.
std::string reply_reasoning_text(const ChatCompletionMessage& message) {
  for (const auto* field :
       {&message.reasoning_content, &message.reasoning, &message.reasoning_details}) {
    if (!*field) continue;
    std::string text = collect_reasoning_text(**field);
    if (!text.empty()) return text;
  }
  return {};
}

std::string provider_error_message(std::string_view body) {
  if (auto parsed = json::parse(body); parsed && parsed->is_object()) {
    if (auto error = parsed->find("error"); error != parsed->end()) {
      // An error object without a string message falls through to the top-level one:
      // {"error":{"code":1},"message":"x"} gives "x".
      if (error->is_object()) {
        if (auto message = error->find("message");
            message != error->end() && message->is_string()) {
          return message->get<std::string>();
        }
      } else if (error->is_string()) {
        return error->get<std::string>();
      }
    }
    if (auto message = parsed->find("message"); message != parsed->end() && message->is_string()) {
      return message->get<std::string>();
    }
  }
  // Also covers bodies that are not JSON, such as a plain-text page. The result can be empty.
  return text::trim_whitespace(body);
}

}  // namespace mendrel::agent
