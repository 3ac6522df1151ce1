/*
 * Runs whole agent turns through run_agent_turn against a scripted model server, then checks the
 * outcome, the emitted events and the request bodies the server received. A test usually queues
 * the model's replies first and then calls run(), which wires up the sink, drives the turn and
 * sorts the app's events into two lists. The fake tools write into the same fixture, so tool
 * order, event order and replayed messages can be compared after one call. The last test runs no
 * turn: it saves a session and inspects what build_turn_messages makes of it.
 */
#include "agent/turn.h"

#include "agent/timeline.h"
#include "agent/turn_messages.h"
#include "fixture.h"

namespace mendrel::agent {
namespace {

using testing::AgentTest;
using testing::types_of;

// The arguments are JSON text inside a string, not a nested object, and they go back to the model
// in that same form. The index field belongs to the reply alone: the second request in the tool
// test carries the calls without it.
Json tool_call(const std::string& id, const std::string& name, const std::string& arguments) {
  return {{"id", id},
          {"type", "function"},
          {"index", 0},
          {"function", {{"name", name}, {"arguments", arguments}}}};
}

// With the default null content the reply consists of tool calls alone. Passing text gives a reply
// that both speaks and asks for tools.
Json tools_reply(std::vector<Json> calls, Json content = nullptr) {
  return {{"role", "assistant"}, {"content", std::move(content)}, {"tool_calls", std::move(calls)}};
}

// Holds what one turn leaves behind. GoogleTest builds a new fixture for each test, so the
// recorded calls, the event lists and the cancel flag start fresh.
class TurnTest : public AgentTest {
 protected:
  // Tools that answer {"ran": name} (or fail for "broken"), recording every call.
  AgentTools fake_tools() {
    AgentTools tools;
    // Lists edit_file alone, yet execute answers any name. The tests also call read_file and
    // broken, so a tool missing from the definitions still reaches execute.
    tools.definitions =
        Json::array({{{"type", "function"}, {"function", {{"name", "edit_file"}}}}});
    // Captures the fixture by pointer, so the returned tools must not outlive the test that made
    // them.
    tools.execute = [this](const AppState&, const std::optional<AgentRuntimeContext>&,
                           const ChatToolCall& call) {
      // Recorded before the hook runs, so a call that cancels the turn from inside still counts as
      // executed.
      executed.push_back(call.function.name);
      if (on_tool) on_tool();
      if (call.function.name == "broken") {
        const Json result = {{"error", "it broke"}, {"ok", false}};
        return AgentToolOutcome{"it broke", result,
                                agent_timeline_item(call, "error", result, "it broke")};
      }
      const Json result = {{"ran", call.function.name}};
      // The empty first field marks success and reaches the model as "error":null. The failing
      // branch above puts its text there and in the result as well, so the model sees the message
      // twice.
      return AgentToolOutcome{std::nullopt, result,
                              agent_timeline_item(call, "success", result, std::nullopt)};
    };
    return tools;
  }

  AgentSendMessageRequest request(std::string message = "Hello?") {
    AgentSendMessageRequest request;
    request.message = std::move(message);
    request.model = "lite";
    request.session_id = "session-1";
    return request;
  }

  // The third value is what delta events report as their model; the "lite" in the request does not
  // show up there.
  AgentModelConfig config() { return {model.base_url(), "k", "stand-in/model", 128000}; }

  // Drives one turn with the default request. Events are taken after the turn returns: each list
  // keeps its own emission order, but the order between the two lists is lost. Without streaming
  // the turn gets a null sink, although the member is still filled in.
  Result<AgentTurnOutcome> run(const AgentTools& tools, bool streamed = true) {
    sink.app = app.get();
    sink.request_id = "r1";
    // Copies the shared pointer, not the flag, so a store made by a test or by on_tool is seen by
    // the turn while it runs.
    sink.cancelled = cancelled;
    sink.answer_buffer = &answer_buffer;
    auto outcome = run_agent_turn(state, request(), config(), tools, streamed ? &sink : nullptr);
    for (auto& event : app->take_events()) {
      (event.name == "agent:message-event" ? events : others).push_back(event);
    }
    return outcome;
  }

  std::vector<Json> event_payloads() const {
    std::vector<Json> payloads;
    for (const auto& event : events) payloads.push_back(event.payload);
    return payloads;
  }

  std::vector<std::string> executed;
  // Runs inside a tool call, after the call is recorded and before its outcome exists. Empty
  // unless a test sets it.
  std::function<void()> on_tool;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  std::string answer_buffer;
  // Holds plain pointers to the app and to answer_buffer, both of which must stay alive until the
  // turn returns.
  AgentEventSink sink;
  std::vector<platform::EmittedEvent> events;
  std::vector<platform::EmittedEvent> others;
};

// The two thinking events share one id, so they describe a single item moving from running to
// success. The answer follows in one delta, after the reasoning is finished.
TEST_F(TurnTest, AnAnswerWithReasoningStreamsThinkingThenOneDelta) {
  model.push_message({{"content", "The answer."}, {"reasoning", "Because."}});
  auto outcome = run(fake_tools());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->answer, "The answer.");
  EXPECT_EQ(outcome->reasoning_content, "Because.");
  EXPECT_EQ(answer_buffer, "The answer.");
  const auto payloads = event_payloads();
  ASSERT_EQ(types_of(payloads), (std::vector<std::string>{"thinking", "thinking", "delta"}));
  EXPECT_EQ(payloads[0]["thinking"]["status"], "running");
  EXPECT_EQ(payloads[1]["thinking"]["status"], "success");
  EXPECT_EQ(payloads[0]["thinking"]["id"], payloads[1]["thinking"]["id"]);
  EXPECT_EQ(payloads[2]["content"], "The answer.");
  EXPECT_EQ(payloads[2]["model"], "stand-in/model");
  EXPECT_EQ(payloads[2]["sessionId"], "session-1");
  EXPECT_EQ(payloads[2]["requestId"], "r1");
  // Two thinking events leave one stored part, because the second updates the first. The answer
  // text is not among the parts.
  ASSERT_EQ(outcome->response_parts.size(), 1u);
  EXPECT_EQ(outcome->response_parts[0]["type"], "thinking");

  // No earlier exchange is replayed here, so the request holds just the system prompt and the
  // wrapped question. The wrapper is sent even without a context, with fixed phrases in place of
  // the paths.
  const Json messages = model.requests().at(0).json()["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_EQ(
      messages[1]["content"],
      "<mendrel-runtime-context>\n- Current file path: No active file\n- Workspace root path: "
      "No active workspace\n- Workspace type: none\n</mendrel-runtime-context>\n\nUser "
      "question:\nHello?");
}

// One reply asks for three tools and the middle one fails. The failure neither stops the third
// call nor ends the turn: its error goes back to the model like any other result.
TEST_F(TurnTest, ToolCallsRunInOrderAndTheirRepliesGoBack) {
  model.push_message(tools_reply({tool_call("c1", "read_file", R"({"input":{"path":"a.md"}})"),
                                  tool_call("c2", "broken", "{}"),
                                  tool_call("c3", "edit_file", R"({"input":{"path":"a.md"}})")},
                                 "Let me look."));
  model.push_answer("Done.");
  auto outcome = run(fake_tools());
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->answer, "Done.");
  EXPECT_EQ(executed, (std::vector<std::string>{"read_file", "broken", "edit_file"}));

  const auto payloads = event_payloads();
  // Three calls give two events each, then the final answer gives one delta, seven in all. The
  // text "Let me look." that came with the tool calls produces no delta of its own.
  ASSERT_EQ(types_of(payloads),
            (std::vector<std::string>{"tool_call", "tool_call", "tool_call", "tool_call",
                                      "tool_call", "tool_call", "delta"}));
  // Positions 2i and 2i+1 belong to call i, so the failed second call shows up as "error" at
  // position 3. The pairs also show that a call finishes before the next one starts.
  const std::vector<std::string> statuses = {"running", "success", "running",
                                             "error",   "running", "success"};
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    EXPECT_EQ(payloads[i]["toolCall"]["status"], statuses[i]) << i;
  }
  // Events prefix the call id with "tool-", while the reply to the model keeps the plain "c1" so
  // that it matches the request.
  EXPECT_EQ(payloads[0]["toolCall"]["id"], "tool-c1");
  EXPECT_EQ(outcome->tool_calls.size(), 3u);
  // Only the successful edit changed files; the tree follows right after its finished item.
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].name, "workspace:changed");
  EXPECT_TRUE(others[0].payload.contains("tree"));

  // Six messages: system, user, the assistant's request for tools, and one tool reply for each of
  // the three calls.
  const Json second = model.requests().at(1).json()["messages"];
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(
      json::write_compact(second[2]),
      R"({"content":"Let me look.","role":"assistant","tool_calls":[)"
      R"({"function":{"arguments":"{\"input\":{\"path\":\"a.md\"}}","name":"read_file"},"id":"c1","type":"function"},)"
      R"({"function":{"arguments":"{}","name":"broken"},"id":"c2","type":"function"},)"
      R"({"function":{"arguments":"{\"input\":{\"path\":\"a.md\"}}","name":"edit_file"},"id":"c3","type":"function"}]})");
  // The content of a tool reply is itself JSON text, always with both an error and a result key.
  EXPECT_EQ(second[3], Json({{"content", R"({"error":null,"result":{"ran":"read_file"}})"},
                             {"role", "tool"},
                             {"tool_call_id", "c1"}}));
  EXPECT_EQ(second[4]["content"],
            R"({"error":"it broke","result":{"error":"it broke","ok":false}})");
  EXPECT_EQ(model.requests().at(0).json()["tools"], fake_tools().definitions);
}

// Five replies are queued but four are requested, so the limit stops the turn and not a lack of
// replies. The tools of the fourth reply still run before the turn fails, which gives four calls
// and eight events.
TEST_F(TurnTest, FourRepliesAskingForToolsEndTheTurnWithoutAFifthRequest) {
  for (int i = 0; i < 5; ++i) {
    model.push_message(tools_reply({tool_call("c" + std::to_string(i), "read_file", "{}")}));
  }
  auto outcome = run(fake_tools());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Agent loop exceeded 4 tool iterations.");
  EXPECT_EQ(model.requests().size(), 4u);
  EXPECT_EQ(executed.size(), 4u);
  EXPECT_EQ(events.size(), 8u);
}

// The tool runs to its end, but its outcome is discarded: no finished event, no workspace change
// and no second request. The turn still returns a value, not an error, so callers can't detect a
// cancel by testing for failure.
TEST_F(TurnTest, ACancelDuringAToolDropsItsResult) {
  model.push_message(tools_reply({tool_call("c1", "edit_file", "{}")}));
  on_tool = [this] { cancelled->store(true); };
  auto outcome = run(fake_tools());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(executed.size(), 1u);
  EXPECT_TRUE(outcome->tool_calls.empty());
  EXPECT_EQ(types_of(event_payloads()), std::vector<std::string>{"tool_call"});
  EXPECT_TRUE(others.empty());
  EXPECT_EQ(model.requests().size(), 1u);
}

// An empty answer is accepted here because the turn was cancelled; the same emptiness from the
// model is an error.
TEST_F(TurnTest, ACancelBeforeTheStartSendsNothing) {
  cancelled->store(true);
  auto outcome = run(fake_tools());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->answer, "");
  EXPECT_TRUE(model.requests().empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(TurnTest, WithoutASinkTheSameRequestsAndNoEvents) {
  model.push_message(tools_reply({tool_call("c1", "edit_file", "{}")}));
  // Reasoning may also arrive under this key. A blank one is trimmed to nothing.
  model.push_message({{"content", "Done."}, {"reasoning_content", " "}});
  auto outcome = run(fake_tools(), false);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->answer, "Done.");
  EXPECT_EQ(outcome->reasoning_content, "");
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(others.empty());
  EXPECT_EQ(answer_buffer, "");
}

// An answer of nothing but whitespace counts as empty. A base URL that is plain http to a remote
// host is refused through the same error channel, with no exception to catch.
TEST_F(TurnTest, BlankAnswersAndBadBaseUrlsFail) {
  model.push_answer(" \n ");
  EXPECT_EQ(run(fake_tools()).error(), "Mendrel Agent returned an empty response.");
  ::setenv("MENDREL_AGENT_BASE_URL", "http://example.com", 1);
  auto bad =
      run_agent_turn(state, request(), {"http://example.com", "k", "m", 1}, fake_tools(), nullptr);
  EXPECT_EQ(bad.error(), "Mendrel Agent base URL must be HTTPS or localhost.");
}

// Fourteen exchanges are stored and twelve replayed, so the first two drop out and q3 becomes the
// oldest question sent.
TEST_F(TurnTest, TheLastTwelveExchangesAreReplayedWithTheCurrentContext) {
  AgentStore store;
  AgentStoredSession session;
  session.id = "session-1";
  session.workspace_key = "brainstorm";
  session.workspace_type = "none";
  for (int i = 1; i <= 14; ++i) {
    AgentConversation exchange;
    exchange.prompt = "q" + std::to_string(i);
    // Exchange 5 has a blank answer, so q6 directly follows q5, at positions 5 and 6. From there
    // questions and answers alternate again, which puts the answer to q14 at 23.
    exchange.answer = i == 5 ? "  " : "a" + std::to_string(i);
    if (i == 14) exchange.reasoning_content = "\n why \n";
    session.messages.push_back(exchange);
  }
  store.sessions.push_back(session);
  // The session must be saved before the messages are built. Its id matches the one request()
  // fills in.
  ASSERT_TRUE(save_agent_store(state.database_path, store));

  auto req = request("  now  ");
  req.context = AgentRuntimeContext{std::nullopt, "/docs/x.md", " picked ", std::nullopt, "none"};
  req.attachments = {{"", "a.png", "ready"}};
  auto messages = build_turn_messages(state, req);
  ASSERT_TRUE(messages) << messages.error();
  // System, 12 user messages, 11 answers (exchange 5 has none), the new message.
  ASSERT_EQ(messages->size(), 25u);
  EXPECT_TRUE((*messages)[1]["content"].get<std::string>().ends_with("User question:\nq3"));
  EXPECT_TRUE((*messages)[5]["content"].get<std::string>().ends_with("q5"));
  EXPECT_TRUE((*messages)[6]["content"].get<std::string>().ends_with("q6"));
  EXPECT_EQ((*messages)[23]["reasoning_content"], "why");
  const std::string last = messages->back()["content"];
  // The blocks come in a fixed order: context, selected text, attachments, question. The selection
  // and the question are trimmed.
  EXPECT_EQ(last,
            "<mendrel-runtime-context>\n- Current file path: /docs/x.md\n- Workspace root path: No "
            "active workspace\n- Workspace type: none\n</mendrel-runtime-context>\n\n"
            "<selected-text>\npicked\n</selected-text>\n\n<attachments>\n- a.png (unknown, "
            "ready)\n</attachments>\n\nUser question:\nnow");
  // Replayed questions are wrapped in the context of the current request, not in the one they were
  // first asked with, so even q3 carries the new selection.
  EXPECT_NE((*messages)[1]["content"].get<std::string>().find("<selected-text>\npicked"),
            std::string::npos);
  const std::string system = (*messages)[0]["content"];
  EXPECT_TRUE(system.starts_with("# Mendrel Agent System Prompt\n\n## Identity\n"));
  EXPECT_NE(system.find("\n- Current file path: /docs/x.md\n- Workspace root path: No active "
                        "workspace\n- Workspace type: none\n"),
            std::string::npos);
}

}  // namespace
}  // namespace mendrel::agent
