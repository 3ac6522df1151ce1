/*
 * Checks one exchange with a chat completions service, from the base URL to the answer or the
 * error text. The helpers for the endpoint, request body, reasoning option and error message are
 * called directly, while `send_chat_completion` talks to a `ModelStandIn`, which hands out its
 * queued replies in order and keeps the requests it received. A reply therefore has to be pushed
 * before the send that uses it. The reasoning test changes environment variables, which belong to
 * the whole process, and clears them again before its end.
 */
#include "agent/chat_exchange.h"

#include <gtest/gtest.h>

#include "support/model_stand_in.h"

namespace mendrel::agent {
namespace {

using json::Json;
using testing::ModelStandIn;

AgentModelConfig config_for(const std::string& base, std::int64_t window = 128000) {
  return {base, "secret-key", "test/model", window};
}

TEST(ChatExchange, EndpointsAreHttpsOrLocal) {
  // Outer spaces and trailing slashes go before the suffix is added, so ".../v1//" becomes
  // ".../v1/chat/completions". A base that already ends in the suffix does not get it twice.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"https://api.example.com/v1//", "https://api.example.com/v1/chat/completions"},
      {" https://x.test/v1/chat/completions ", "https://x.test/v1/chat/completions"},
      {"http://localhost", "http://localhost/chat/completions"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1/chat/completions"},
      {"http://localhost/", "http://localhost/chat/completions"},
  };
  for (const auto& [base, endpoint] : accepted)
    EXPECT_EQ(chat_completions_endpoint(base), endpoint);
  for (const char* refused : {"http://example.com", "http://localhost.evil.com",
                              "http://127.0.0.1.evil.com/v1", "HTTPS://x.test", "   ", "ftp://x"}) {
    EXPECT_EQ(chat_completions_endpoint(refused).error(),
              "Mendrel Agent base URL must be HTTPS or localhost.")
        << refused;
  }
}

TEST(ChatExchange, RequestCarriesTheBodyKeysAndHeaders) {
  ModelStandIn model;
  model.push_answer("Hello");
  const Json messages = {{{"role", "user"}, {"content", "hi"}}};
  const Json tools = {{{"type", "function"}, {"function", {{"name", "t"}}}}};
  auto endpoint = chat_completions_endpoint(model.base_url());
  auto reply = send_chat_completion(*endpoint, config_for(model.base_url(), 500), messages, tools);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "Hello");

  const auto request = model.requests().at(0);
  EXPECT_EQ(request.path, "/api/v1/chat/completions");
  EXPECT_EQ(request.header("Authorization"), "Bearer secret-key");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-Title"), "Mendrel");
  EXPECT_FALSE(request.header("HTTP-Referer").empty());
  // The body is compared as text, so key order counts: the message was built with `role` first and
  // goes out alphabetically, `content` first. The window of 500 is raised to 1024.
  EXPECT_EQ(
      request.body,
      R"({"max_tokens":1024,"messages":[{"content":"hi","role":"user"}],"model":"test/model",)"
      R"("parallel_tool_calls":false,"stream":false,"temperature":0.4,"tool_choice":"auto",)"
      R"("tools":[{"function":{"name":"t"},"type":"function"}]})");
}

TEST(ChatExchange, MaxTokensAreClampedAndAnEmptyToolListIsLeftOut) {
  // `max_tokens` is the context window held between 1024 and 128000: 500 and -5 rise to 1024, 1025
  // passes unchanged and 200000 drops to 128000.
  const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
      {500, 1024}, {1025, 1025}, {200000, 128000}, {-5, 1024}};
  for (const auto& [window, tokens] : cases) {
    const Json body =
        chat_request_body(config_for("http://localhost", window), Json::array(), Json::array());
    EXPECT_EQ(body["max_tokens"], tokens);
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_FALSE(body.contains("tool_choice"));
  }
}

TEST(ChatExchange, ReasoningIsAskedOnlyOfTheRoutingService) {
  // Both variables are cleared first, so a value set in the calling shell cannot change the
  // default effort expected below.
  const auto routing = config_for(kDefaultAgentBaseUrl);
  ::unsetenv("MENDREL_AGENT_REASONING_ENABLED");
  ::unsetenv("MENDREL_AGENT_REASONING_EFFORT");
  EXPECT_EQ(chat_reasoning_option(routing), Json({{"effort", "high"}, {"exclude", false}}));
  // A subdomain counts as the routing service, but a host that only ends in the same letters does
  // not; the match has to begin at a dot.
  EXPECT_TRUE(chat_reasoning_option(config_for("https://eu.openrouter.ai/api/v1")));
  EXPECT_FALSE(chat_reasoning_option(config_for("https://notopenrouter.ai/api/v1")));
  ::setenv("MENDREL_AGENT_REASONING_EFFORT", "Medium", 1);
  EXPECT_EQ((*chat_reasoning_option(routing))["effort"], "medium");
  ::setenv("MENDREL_AGENT_REASONING_EFFORT", "max", 1);
  // An effort that is not recognised falls back to high and is not passed on.
  EXPECT_EQ((*chat_reasoning_option(routing))["effort"], "high");
  for (const char* off : {"Off", "FALSE", "0", "no"}) {
    ::setenv("MENDREL_AGENT_REASONING_ENABLED", off, 1);
    EXPECT_FALSE(chat_reasoning_option(routing)) << off;
  }
  ::setenv("MENDREL_AGENT_REASONING_ENABLED", "yes", 1);
  EXPECT_TRUE(chat_reasoning_option(routing));
  ::unsetenv("MENDREL_AGENT_REASONING_ENABLED");
  ::unsetenv("MENDREL_AGENT_REASONING_EFFORT");
  // Reasoning is not switched off here, so the host alone decides.
  EXPECT_FALSE(chat_reasoning_option(config_for("http://127.0.0.1:1/v1")));
}

TEST(ChatExchange, FailuresGiveTheExactTexts) {
  ModelStandIn model;
  // The replies are used up in this order, so the six sends below must keep it.
  model.push(401, R"({"error":{"message":"Invalid API key"}})");
  model.push(502, "  Bad gateway \n");
  model.push(500, "");
  model.push(200, R"({"choices":[]})");
  model.push(200, R"({"choices":[{"message":{"content":[1]}}]})");
  model.push(200,
             R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})");
  const auto endpoint = *chat_completions_endpoint(model.base_url());
  // Folds both outcomes into one string; the "ok: " prefix keeps an answer from passing for an
  // error text.
  auto send = [&] {
    auto reply =
        send_chat_completion(endpoint, config_for(model.base_url()), Json::array(), Json::array());
    return reply ? "ok: " + reply->content.value_or("") : reply.error();
  };
  EXPECT_EQ(send(), "Mendrel Agent provider request failed with status 401. Invalid API key");
  EXPECT_EQ(send(), "Mendrel Agent provider request failed with status 502. Bad gateway");
  // An empty body still leaves the space after the full stop.
  EXPECT_EQ(send(), "Mendrel Agent provider request failed with status 500. ");
  EXPECT_EQ(send(), "Mendrel Agent returned no choices.");
  EXPECT_EQ(send(), "error decoding response body");
  EXPECT_EQ(send(), "ok: first");
}

TEST(ChatExchange, TheKeyNeverCrossesToAnotherOrigin) {
  ModelStandIn model;
  ModelStandIn elsewhere;
  // The second server has its own address, so this redirect leads to another origin. It is
  // followed, but the bearer key is left off.
  model.push(307, "", 0, {{"Location", elsewhere.base_url() + "/chat/completions"}});
  elsewhere.push_answer("moved");
  const auto endpoint = *chat_completions_endpoint(model.base_url());
  auto reply =
      send_chat_completion(endpoint, config_for(model.base_url()), Json::array(), Json::array());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "moved");
  EXPECT_FALSE(elsewhere.requests().at(0).has_header("Authorization"));
}

TEST(ChatExchange, ProviderErrorMessagesAndReasoningTexts) {
  EXPECT_EQ(provider_error_message(R"({"error":"plain"})"), "plain");
  EXPECT_EQ(provider_error_message(R"({"message":"top"})"), "top");
  // A message that is present but empty is returned as it is; the whole body is used only when
  // there is no message, as in the next case.
  EXPECT_EQ(provider_error_message(R"({"error":{"message":""}})"), "");
  EXPECT_EQ(provider_error_message(R"({"error":{"code":1}})"), R"({"error":{"code":1}})");

  auto message = [](Json fields) {
    return *json::read_value<ChatCompletionMessage>(std::move(fields));
  };
  EXPECT_EQ(reply_reasoning_text(message({{"reasoning_content", "rc"}, {"reasoning", "r"}})), "rc");
  // An empty `reasoning_content` lets the details through, joined without a separator. One made of
  // spaces does not count as empty and hides `reasoning`.
  EXPECT_EQ(
      reply_reasoning_text(message(
          {{"reasoning_content", ""}, {"reasoning_details", {{{"text", "a"}}, {{"text", "b"}}}}})),
      "ab");
  EXPECT_EQ(reply_reasoning_text(message({{"reasoning_content", "  "}, {"reasoning", "r"}})), "  ");
  EXPECT_EQ(collect_reasoning_text({{"summary", "s"}, {"text", "t"}}), "t");
  EXPECT_EQ(collect_reasoning_text({{"other", "x"}}), "");
  EXPECT_EQ(collect_reasoning_text(5), "");
}

}  // namespace
}  // namespace mendrel::agent
