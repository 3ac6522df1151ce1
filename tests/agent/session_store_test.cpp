/*
 * Runs the agent session commands against a store file on disk and checks both the JSON they
 * return and the text they leave behind. A context selects a scope key, and listing a scope that
 * has no sessions creates its first one, so tests list before they append or compare ids.
 * Exchanges are appended directly through the state, then read back by another listing. The last
 * two tests cover a store that cannot be parsed and a writer that is killed part way.
 */
#include <random>

#include "base/paths.h"
#include "fixture.h"
#include "support/killed_steps.h"

namespace mendrel::agent {
namespace {

using testing::AgentTest;

// Builds a context with no workspace, which is what makes the session key count towards the scope.
// Callers still wrap it under "context" or "sourceContext".
Json brainstorm(const std::string& key) {
  return {{"workspaceType", "none"}, {"brainstormSessionKey", key}};
}

TEST_F(AgentTest, AFreshListingCreatesTheFirstSessionOnce) {
  const Json listed = invoke("agent_list_sessions", Json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Session 1");
  EXPECT_EQ(listed[0]["messages"], Json::array());
  EXPECT_TRUE(listed[0]["id"].get<std::string>().starts_with("session-"));
  // The text is kept so that the second listing can be shown to leave the file byte for byte the
  // same, not merely equal in content.
  const std::string first = store_text();
  EXPECT_NE(first.find("\"workspaceKey\": \"brainstorm\""), std::string::npos);
  EXPECT_TRUE(first.ends_with("}\n"));
  // A null context must select the same scope as an absent one; otherwise this call would create a
  // second session under another key.
  EXPECT_EQ(invoke("agent_list_sessions", {{"context", nullptr}}), listed);
  EXPECT_EQ(store_text(), first);
}

// The creation time and both workspace fields are set here precisely because they must be missing
// from the output.
TEST(AgentSessionText, OnlyIdMessagesAndNameReachThePage) {
  AgentStoredSession session;
  session.created_at = 1;
  session.id = "session-1";
  session.name = "Session 1";
  session.workspace_key = "brainstorm";
  session.workspace_type = "none";
  AgentConversation message;
  message.answer = "A";
  message.id = "message-1";
  message.model = "lite";
  message.prompt = "Q";
  message.status = "complete";
  session.messages = {message};
  // Comparing dumped text also pins the presence of empty arrays and of the false flag, which the
  // page receives even when nothing was set.
  const std::string written =
      R"({"id":"session-1","messages":[{"answer":"A","attachments":[],"id":"message-1",)"
      R"("model":"lite","prompt":"Q","responseParts":[],"status":"complete","toolCalls":[],)"
      R"("webSearch":false}],"name":"Session 1"})";
  EXPECT_EQ(Json(session_view(session)).dump(), written);
}

TEST_F(AgentTest, ScopesAreDerivedFromTheContext) {
  // The expected key uses the canonical form because the temporary directory may itself be reached
  // through a symbolic link.
  const auto root = canonicalize_path(dir.path()).value();
  struct Case {
    const char* name;
    Json context;
    std::string key;
  };
  // An unusable key falls back to the shared "brainstorm" scope instead of failing: 512 bytes are
  // accepted, 513 are not. The NUL case passes its length of 3 explicitly, since building from the
  // literal alone would stop after "a". A filesystem root that does not exist keeps its trimmed
  // text as the key, while an existing one is resolved.
  const std::vector<Case> cases = {
      {"512-byte key", brainstorm(std::string(512, 'k')), "brainstorm:" + std::string(512, 'k')},
      {"513-byte key", brainstorm(std::string(513, 'k')), "brainstorm"},
      {"NUL in key", brainstorm(std::string("a\0b", 3)), "brainstorm"},
      {"blank key", brainstorm(" \t"), "brainstorm"},
      {"trimmed key", brainstorm(" mendrel-unsaved://x "), "brainstorm:mendrel-unsaved://x"},
      {"other case", {{"workspaceType", "Filesystem"}, {"workspaceRootPath", "/w"}}, "brainstorm"},
      {"missing root kept",
       {{"workspaceType", "filesystem"}, {"workspaceRootPath", " /nowhere/x "}},
       "filesystem:/nowhere/x"},
      {"canonical root",
       {{"workspaceType", "filesystem"}, {"workspaceRootPath", dir.path().string() + "/data/.."}},
       "filesystem:" + root.string()},
      {"database root",
       {{"workspaceType", "database"}, {"workspaceRootPath", "mendrel-db://root/w1"}},
       "database:mendrel-db://root/w1"},
  };
  for (const auto& c : cases) {
    auto scope = agent_session_scope(json::read_value<AgentRuntimeContext>(c.context).value());
    ASSERT_TRUE(scope) << c.name;
    EXPECT_EQ(scope->workspace_key, c.key) << c.name;
  }
  // Unlike a bad session key, a blank root is an error: falling back here would mix workspace
  // sessions into the brainstorm scope.
  EXPECT_EQ(rejection("agent_list_sessions",
                      {{"context", {{"workspaceType", "filesystem"}, {"workspaceRootPath", " "}}}}),
            "An active workspace root is required for Agent sessions.");
  // The whole context is type-checked as it is read, so a bad field is refused even when no
  // workspace is named.
  EXPECT_EQ(rejection("agent_list_sessions", {{"context", {{"selectedText", 5}}}}),
            "invalid type: integer `5`, expected a string");
}

TEST_F(AgentTest, SessionsAreNumberedPerScope) {
  const Json docs = {{"workspaceType", "database"}, {"workspaceRootPath", "mendrel-db://root/d"}};
  // Listing creates "Session 1" for this scope, and the next call adds "Session 2". The session
  // created under "other" must not advance the count, so the last creation is number 3.
  invoke("agent_list_sessions", {{"context", docs}});
  invoke("agent_create_session", {{"context", docs}});
  invoke("agent_create_session", {{"context", brainstorm("other")}});
  EXPECT_EQ(invoke("agent_create_session", {{"context", docs}})["name"], "Session 3");
  const Json listed = invoke("agent_list_sessions", {{"context", docs}});
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2]["name"], "Session 3");
}

TEST_F(AgentTest, BrainstormSessionsMoveToTheSavedWorkspace) {
  const Json source = brainstorm("mendrel-unsaved://a");
  const Json target = {{"workspaceType", "filesystem"}, {"workspaceRootPath", "/w"}};
  // With no store yet there is nothing to move, and the call must not write an empty store as a
  // side effect, which the next check confirms.
  EXPECT_EQ(
      invoke("agent_inherit_sessions", {{"sourceContext", source}, {"targetContext", target}}),
      Json({{"movedSessions", 0}}));
  EXPECT_FALSE(std::filesystem::exists(agent_store_path(state.database_path)));
  // The listing creates one session and the explicit creation a second, hence the two moved below.
  const Json moved = invoke("agent_list_sessions", {{"context", source}});
  invoke("agent_create_session", {{"context", source}});
  EXPECT_EQ(
      invoke("agent_inherit_sessions", {{"sourceContext", source}, {"targetContext", target}}),
      Json({{"movedSessions", 2}}));
  // The first move emptied the source scope, so repeating the request moves nothing and duplicates
  // nothing.
  EXPECT_EQ(
      invoke("agent_inherit_sessions", {{"sourceContext", source}, {"targetContext", target}}),
      Json({{"movedSessions", 0}}));
  // Sessions keep their id and order when they move, so an id held from before still finds its
  // session.
  EXPECT_EQ(invoke("agent_list_sessions", {{"context", target}})[0]["id"], moved[0]["id"]);
  EXPECT_EQ(
      rejection("agent_inherit_sessions", {{"sourceContext", target}, {"targetContext", target}}),
      "Only standalone brainstorm Agent sessions can be inherited.");
  EXPECT_EQ(
      rejection("agent_inherit_sessions", {{"sourceContext", source}, {"targetContext", nullptr}}),
      "A saved workspace root is required to inherit Agent sessions.");
}

TEST_F(AgentTest, ExchangesAreStoredInTheirSessionOnly) {
  const std::string id = invoke("agent_list_sessions", Json::object())[0]["id"];
  AgentSendMessageRequest request;
  request.message = "  Why?  ";
  request.model = "ultra";
  request.session_id = id;
  request.web_search = true;
  // The blank second value is the reasoning text; it must be left out of the stored message rather
  // than kept as a space.
  AgentTurnOutcome outcome{"Because.", " ", {Json{{"id", "t"}, {"type", "tool"}}}, {}};
  ASSERT_TRUE(append_agent_exchange(state, request, outcome));
  // With an empty answer no text part is added, leaving just the tool part. The unknown model name
  // is stored as "lite".
  outcome.answer.clear();
  request.model = "other";
  ASSERT_TRUE(append_agent_exchange(state, request, outcome));

  const Json messages = invoke("agent_list_sessions", Json::object())[0]["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["prompt"], "Why?");
  EXPECT_EQ(messages[0]["model"], "ultra");
  EXPECT_FALSE(messages[0].contains("reasoningContent"));
  EXPECT_EQ(messages[0]["status"], "complete");
  EXPECT_EQ(messages[0]["webSearch"], true);
  const Json parts = messages[0]["responseParts"];
  ASSERT_EQ(parts.size(), 2u);
  // The answer follows the tool part, and its id is derived from the message id.
  EXPECT_EQ(parts[1], Json({{"content", "Because."},
                            {"id", "answer-part-" + messages[0]["id"].get<std::string>()},
                            {"type", "text"}}));
  EXPECT_EQ(messages[1]["model"], "lite");
  EXPECT_EQ(messages[1]["responseParts"].size(), 1u);

  // The session id is still valid, but the changed context gives another scope, so the append is
  // refused.
  request.context = AgentRuntimeContext{"elsewhere", {}, {}, {}, {}};
  EXPECT_EQ(append_agent_exchange(state, request, outcome).error(),
            "The Agent session does not belong to the active workspace.");
}

TEST_F(AgentTest, AnUnreadableStoreIsKeptAsideNotLost) {
  const auto path = agent_store_path(state.database_path);
  // No command has run yet, so the directory has to be made by hand before the broken file can be
  // written.
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // listing reads it.
  std::ofstream(path) << "{\"sessions\": [ broken";
  EXPECT_EQ(invoke("agent_list_sessions", Json::object())[0]["name"], "Session 1");
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    // The end of the name varies, so the copy is found by its prefix.
    if (entry.path().filename().string().starts_with("agent-store.json.unreadable-")) {
      std::ifstream file(entry.path());
      kept.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  // Exactly one copy may exist, holding the original bytes.
  EXPECT_EQ(kept, std::vector<std::string>{"{\"sessions\": [ broken"});
  EXPECT_TRUE(json::read_text<AgentStore>(store_text()));
}

// A process appending exchanges, killed at random points, leaves a whole store
// holding every exchange it reported as stored.
TEST_F(AgentTest, KilledAppendsLeaveAWholeStore) {
  const std::string id = invoke("agent_list_sessions", Json::object())[0]["id"];
  AgentSendMessageRequest request;
  request.message = "q";
  request.model = "lite";
  request.session_id = id;
  const AgentTurnOutcome outcome{std::string(16 * 1024, 'a'), "", {}, {}};
  // The fixed seed repeats the same step counts and delays on each run, though where a kill lands
  // still depends on timing.
  std::mt19937 random(7);
  std::size_t stored = 0;
  for (int run = 0; run < 40; ++run) {
    // Gives 1 to 5 appends per run.
    const int wanted = 1 + static_cast<int>(random() % 5);
    stored += static_cast<std::size_t>(mendrel::testing::kill_after_steps(
        [&] { return append_agent_exchange(state, request, outcome).has_value(); }, wanted,
        std::chrono::microseconds(random() % 2000)));
    auto store = json::read_text<AgentStore>(store_text());
    ASSERT_TRUE(store) << "after " << stored << " appends: " << store.error();
    // More messages than counted are allowed: a process can die after storing an exchange but
    // before reporting it. Fewer would mean a reported exchange was lost.
    ASSERT_GE(store->sessions.at(0).messages.size(), stored);
  }
}

}  // namespace
}  // namespace mendrel::agent
