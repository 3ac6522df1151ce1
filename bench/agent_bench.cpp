// Agent engine timings: the overhead of one turn (opening messages, request body,
// exchange, decoding) against a bare POST of the same body to a stand-in endpoint
// that answers at once; and loading and appending to an agent store of 1,000
// sessions of 12 exchanges each.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "agent/chat_exchange.h"
#include "agent/session_store.h"
#include "agent/turn.h"
#include "agent/turn_messages.h"
#include "base/http_client.h"
#include "bench/best_time.h"
#include "tests/support/model_stand_in.h"

namespace {

using namespace mendrel;
using namespace mendrel::agent;
// Works in a scratch folder that is cleared at the start and removed at the end. The turn and the
// bare POST are timed first, on a fresh database; the large store built here is saved after that
// and then loaded and appended to. One request object serves both halves, with its session id
// switched before the appends. Failures in the timed calls abort, so a failed call cannot pass for
// a fast one.
AgentStore large_store() {
  AgentStore store;
  for (int s = 0; s < 1000; ++s) {
    AgentStoredSession session;
    session.created_at = s;
    session.id = "session-" + std::to_string(s);
    session.name = "Session " + std::to_string(s + 1);
    session.updated_at = s;
    session.workspace_key = "brainstorm";
    session.workspace_type = "none";
    // Each exchange carries 3,500 characters of text: the 1,500 of the answer twice, since its
    // response part repeats it, plus 200 and 300. Over 12,000 exchanges that is 42 MB before any
    // JSON keys.
    for (int e = 0; e < 12; ++e) {
      AgentConversation exchange;
      exchange.answer = std::string(1500, 'a');
      exchange.id = "message-" + std::to_string(s) + "-" + std::to_string(e);
      exchange.model = "lite";
      exchange.prompt = std::string(200, 'q');
      exchange.reasoning_content = std::string(300, 'r');
      // Reads the answer and id set above, so it has to come after both.
      exchange.response_parts = {Json{
          {"content", exchange.answer}, {"id", "answer-part-" + exchange.id}, {"type", "text"}}};
      exchange.status = "complete";
      session.messages.push_back(std::move(exchange));
    }
    store.sessions.push_back(std::move(session));
  }
  return store;
}

}  // namespace

int main() {
  const char* base = std::getenv("MENDREL_TEST_TMP");
  const auto root = std::filesystem::path(base ? base : "/var/tmp") / "mendrel-agent-bench";
  std::filesystem::remove_all(root);
  auto state = initialize_database(root / "mendrel.sqlite");
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return 1;
  }

  // One turn against an endpoint that answers at once.
  constexpr int kTurns = 200;
  mendrel::testing::ModelStandIn model;
  // 402 answers: one for each of the 200 turns, one for each of the 200 bare POSTs, and two to
  // spare.
  for (int i = 0; i < 2 * kTurns + 2; ++i) model.push_answer("The answer.");
  const AgentModelConfig config{model.base_url(), "key", "bench/model", 128000};
  AgentSendMessageRequest request;
  request.message = "What does this note say?";
  request.model = "lite";
  request.session_id = "session-bench";
  const AgentTools no_tools{Json::array(), {}};
  const double turn = bench::best_ms(kTurns, [&] {
    if (!run_agent_turn(*state, request, config, no_tools, nullptr)) std::abort();
  });
  // Built once outside the timed body, so the bare figure leaves out the work of assembling
  // messages; setting the body on the request is still timed.
  const Json body = chat_request_body(config, *build_turn_messages(*state, request), Json::array());
  const std::string endpoint = *chat_completions_endpoint(config.base_url);
  const double bare = bench::best_ms(kTurns, [&] {
    http::Request post("POST", endpoint);
    post.set_json_body(body);
    if (!http::send(post)) std::abort();
  });
  // The overhead is the fastest turn minus the fastest POST, not an average of paired runs.
  std::printf(
      "turn with one plain answer: %.3f ms (bare POST of the same body: %.3f ms, overhead %.3f "
      "ms)\n",
      turn, bare, turn - bare);

  // The store of 1,000 sessions x 12 exchanges.
  if (!save_agent_store(state->database_path, large_store())) std::abort();
  const auto size = std::filesystem::file_size(agent_store_path(state->database_path));
  const double load = bench::best_ms(9, [&] {
    if (!load_agent_store(state->database_path)) std::abort();
  });
  // The last stored session, as the ids run from 0 to 999.
  request.session_id = "session-999";
  const AgentTurnOutcome outcome{std::string(1500, 'a'), "", {}, {}};
  // Nothing restores the store between the nine runs, so what one append adds is still there for
  // the next.
  const double append = bench::best_ms(9, [&] {
    if (!append_agent_exchange(*state, request, outcome)) std::abort();
  });
  std::printf(
      "agent store of 1,000 sessions x 12 exchanges (%.1f MB): load %.1f ms, append %.1f ms\n",
      static_cast<double>(size) / 1e6, load, append);
  std::filesystem::remove_all(root);
  return 0;
}
