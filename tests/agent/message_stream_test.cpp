/*
 * Drives the agent commands from validation through the model request to the stored session.
 * Starting a stream answers null before the model has replied, and the outcome, even a validation
 * error, arrives as a last event of type complete, error or aborted under the request id. The
 * tests therefore queue the model reply, start the request, wait in `events_until_end` and only
 * then look at the store. A request can stay registered for a moment after its last event, which
 * is why the registry is polled with `wait_until`.
 */
#include "fixture.h"

namespace mendrel::agent {
namespace {

using testing::AgentTest;
using testing::types_of;

Json payload(const std::string& session_id, const std::string& message = "Hello?") {
  return {{"message", message}, {"model", "lite"}, {"sessionId", session_id}};
}

TEST(AgentValidation, RequestsAreCheckedInOrder) {
  // Each of these characters takes three bytes in UTF-8, so the text is 60000 bytes long and
  // passes only if the limit counts characters.
  const std::string twenty_thousand = [] {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "字";
    return text;
  }();
  struct Case {
    Json payload;
    std::string error;
  };
  // Each row breaks a single rule, so the message shows which check refused it. A session id may
  // have 96 characters; the row with 97 is one too long.
  const std::vector<Case> cases = {
      {{{"model", "lite"}, {"sessionId", "s"}}, "missing field `message`"},
      {payload("a/b"), "Invalid Agent session id."},
      {payload(std::string(97, 's')), "Invalid Agent session id."},
      {payload(""), "Invalid Agent session id."},
      {payload("s", " \n "), "Agent message cannot be empty."},
      {payload("s", twenty_thousand + "x"), "Agent message cannot exceed 20000 characters."},
      {{{"message", "m"}, {"model", "Pro"}, {"sessionId", "s"}}, "Invalid Agent model selection."},
  };
  for (const auto& c : cases) {
    auto validated = validate_agent_send_request(c.payload);
    // Ends the test here if the request was accepted, because `error()` may be read only from a
    // failed result.
    ASSERT_FALSE(validated) << c.error;
    EXPECT_EQ(validated.error(), c.error);
  }
  // With its two outer spaces the message has 20002 characters, so it passes only because it is
  // trimmed before it is counted.
  EXPECT_TRUE(
      validate_agent_send_request(payload(std::string(96, 's'), " " + twenty_thousand + " ")));
}

TEST_F(AgentTest, AStreamedMessageEndsCompleteAndIsStored) {
  // A fresh database already lists one session, so none has to be created first.
  const std::string session = invoke("agent_list_sessions", Json::object())[0]["id"];
  model.push_message({{"content", "Hi there."}, {"reasoning_content", "Greeting."}});
  EXPECT_EQ(
      invoke("agent_start_message_stream", {{"requestId", "r1"}, {"payload", payload(session)}}),
      nullptr);
  const auto events = events_until_end("r1");
  EXPECT_EQ(types_of(events),
            (std::vector<std::string>{"thinking", "thinking", "delta", "complete"}));
  EXPECT_EQ(events.back(), Json({{"answer", "Hi there."},
                                 {"model", "stand-in/model"},
                                 {"requestId", "r1"},
                                 {"sessionId", session},
                                 {"type", "complete"}}));
  const Json messages = invoke("agent_list_sessions", Json::object())[0]["messages"];
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["answer"], "Hi there.");
  EXPECT_EQ(messages[0]["reasoningContent"], "Greeting.");
  EXPECT_EQ(model.requests().at(0).header("Authorization"), "Bearer test-key");
  wait_until([&] { return streams->requests.empty(); }, "the request is unregistered");
}

TEST_F(AgentTest, ACancelDuringTheRequestAbortsAndStoresNothing) {
  const std::string session = invoke("agent_list_sessions", Json::object())[0]["id"];
  // Keeping the full text of the store shows any later write, not just an added message.
  const std::string before = store_text();
  // The delay holds the answer back, so the cancel can arrive while the request is still open.
  model.push_answer("Too late.", 600);
  invoke("agent_start_message_stream", {{"requestId", "r2"}, {"payload", payload(session)}});
  // Cancelling before the model has received the request would test a different path.
  wait_until([&] { return !model.requests().empty(); }, "the model request is under way");
  EXPECT_EQ(invoke("agent_cancel_message_stream", {{"requestId", "r2"}}), nullptr);
  const auto events = events_until_end("r2");
  EXPECT_EQ(types_of(events), std::vector<std::string>{"aborted"});
  EXPECT_EQ(events.back()["answer"], "");
  EXPECT_EQ(store_text(), before);
  // Cancelling is harmless when repeated: an ended request and an unknown id both answer null.
  EXPECT_EQ(invoke("agent_cancel_message_stream", {{"requestId", "r2"}}), nullptr);
  EXPECT_EQ(invoke("agent_cancel_message_stream", {{"requestId", "never"}}), nullptr);
}

TEST_F(AgentTest, FailuresEndWithOneErrorEvent) {
  const std::string session = invoke("agent_list_sessions", Json::object())[0]["id"];
  model.push(401, R"({"error":{"message":"No auth credentials found"}})");
  invoke("agent_start_message_stream", {{"requestId", "r3"}, {"payload", payload(session)}});
  EXPECT_EQ(events_until_end("r3"),
            (std::vector<Json>{{{"error",
                                 "Mendrel Agent provider request failed with status 401. "
                                 "No auth credentials found"},
                                {"model", "stand-in/model"},
                                {"requestId", "r3"},
                                {"sessionId", session},
                                {"type", "error"}}}));

  // Validation fails before the session and the configuration are taken up, so the event has an
  // empty session id and the built-in model name instead of the one from the environment.
  invoke("agent_start_message_stream", {{"requestId", "r4"}, {"payload", payload("a/b")}});
  EXPECT_EQ(events_until_end("r4"),
            (std::vector<Json>{{{"error", "Invalid Agent session id."},
                                {"model", "google/gemini-3.1-flash-lite-preview"},
                                {"requestId", "r4"},
                                {"sessionId", ""},
                                {"type", "error"}}}));
  // This id is well formed and passes validation; it is refused because the workspace has no such
  // session. The answer must not land in the existing session either.
  model.push_answer("Stored nowhere.");
  invoke("agent_start_message_stream", {{"requestId", "r5"}, {"payload", payload("not-here")}});
  EXPECT_EQ(events_until_end("r5").back()["error"],
            "The Agent session does not belong to the active workspace.");
  EXPECT_EQ(invoke("agent_list_sessions", Json::object())[0]["messages"], Json::array());
  wait_until([&] { return streams->requests.empty(); }, "the requests are unregistered");
}

TEST_F(AgentTest, TwoRequestsFinishingTogetherAreBothStored) {
  const std::string first = invoke("agent_list_sessions", Json::object())[0]["id"];
  const std::string second = invoke("agent_create_session", Json::object())["id"];
  // The equal delays let the two requests overlap and end close together, so one store update
  // could overwrite the other. Which session gets which answer is open, so only the number of
  // messages is checked.
  model.push_answer("one", 200);
  model.push_answer("two", 200);
  invoke("agent_start_message_stream", {{"requestId", "a"}, {"payload", payload(first)}});
  invoke("agent_start_message_stream", {{"requestId", "b"}, {"payload", payload(second)}});
  // Events of request b that arrive during this wait stay in `received`, so the next call still
  // finds them.
  EXPECT_EQ(events_until_end("a").back()["type"], "complete");
  EXPECT_EQ(events_until_end("b").back()["type"], "complete");
  for (const auto& session : invoke("agent_list_sessions", Json::object())) {
    EXPECT_EQ(session["messages"].size(), 1u);
  }
}

TEST_F(AgentTest, TheDirectCommandAnswersAndStores) {
  const std::string session = invoke("agent_list_sessions", Json::object())[0]["id"];
  model.push_answer("Direct.");
  EXPECT_EQ(invoke("agent_send_message", {{"payload", payload(session)}}),
            Json({{"answer", "Direct."}, {"model", "stand-in/model"}, {"sessionId", session}}));
  // The direct command gives its answer as the return value and emits no events.
  EXPECT_TRUE(app->take_events().empty());
  ::unsetenv("MENDREL_AGENT_API_KEY");
  // The key is looked up again for each call, so clearing it affects an application that is
  // already running.
  EXPECT_EQ(rejection("agent_send_message", {{"payload", payload(session)}}),
            "MENDREL_AGENT_API_KEY is required. Configure it in Settings > AI Model or the .env "
            "file.");
}

}  // namespace
}  // namespace mendrel::agent
