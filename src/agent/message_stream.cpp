/*
 * Runs chat requests, either streamed on a worker with events or directly with one returned
 * result. Starting a stream registers a cancel flag, shared by the registry and the worker, and
 * then launches the worker. The worker runs the turn, reports a failure the turn did not report
 * itself, and finally removes its entry and lowers the worker count. Cancelling only sets the
 * flag; the run looks at it and chooses its ending. Both ways use the same request checks and
 * store the exchange after a successful turn.
 */
#include "agent/message_stream.h"

#include <glib.h>

#include <algorithm>

#include "agent/model_config.h"
#include "agent/session_store.h"
#include "agent/turn.h"
#include "base/text.h"
#include "platform/worker_set.h"

namespace mendrel::agent {
namespace {

constexpr std::size_t kMaxSessionIdLength = 96;
constexpr long kMaxMessageCharacters = 20000;

bool is_session_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

void forget_request(AgentStreamState& registry, const std::string& request_id,
                    const std::shared_ptr<std::atomic<bool>>& cancelled) {
  std::lock_guard lock(registry.mutex);
  // A newer request started under the same id keeps its entry.
  auto found = registry.requests.find(request_id);
  // The pointers are compared, not the flag values, because two requests under one id may both
  // hold false. After a cancel the entry is already gone and nothing happens.
  if (found != registry.requests.end() && found->second == cancelled) {
    registry.requests.erase(found);
  }
}

// The registry is held by shared_ptr so that it outlives the worker, whereas app is a reference
// and must stay alive until the worker ends. The count falls last, after the final event and the
// removal of the entry.
void agent_stream_thread(platform::App& app, AppState state,
                         std::shared_ptr<AgentStreamState> registry, std::string request_id,
                         const AgentStreamPayload& payload,
                         std::shared_ptr<std::atomic<bool>> cancelled) {
  auto done =
      run_agent_message_stream(app, state, request_id, payload.request, cancelled, agent_tools());
  // An error here means no ending was emitted yet, so this event is the terminal one. The request
  // may not even have been readable, hence the default model and the empty session id.
  if (!done) {
    emit_agent_event(app, request_id,
                     {{"type", "error"},
                      {"error", done.error()},
                      {"model", kDefaultAgentModel},
                      {"sessionId", ""}});
  }
  forget_request(*registry, request_id, cancelled);
  registry->running_workers.fetch_sub(1);
}

}  // namespace

// The checks run in order, and the first to fail supplies the error text.
Status check_agent_send_request(const AgentSendMessageRequest& request) {
  const auto& id = request.session_id;
  // all_of is true for an empty range, so emptiness needs its own test. The length counts bytes,
  // which equal characters for the ASCII set allowed here.
  if (id.empty() || id.size() > kMaxSessionIdLength ||
      !std::ranges::all_of(id, is_session_id_char)) {
    return fail("Invalid Agent session id.");
  }
  // The trimmed copy serves the checks only; the request keeps its message as sent.
  const std::string message = text::trim_whitespace(request.message);
  if (message.empty()) return fail("Agent message cannot be empty.");
  // Counts characters and not bytes: 20000 two-byte letters pass although they take 40000 bytes.
  if (g_utf8_strlen(message.data(), static_cast<gssize>(message.size())) > kMaxMessageCharacters) {
    return fail("Agent message cannot exceed " + std::to_string(kMaxMessageCharacters) +
                " characters.");
  }
  if (request.model != "pro" && request.model != "lite" && request.model != "ultra") {
    return fail("Invalid Agent model selection.");
  }
  return {};
}

Result<AgentSendMessageRequest> validate_agent_send_request(const Json& payload) {
  auto request = json::read_value<AgentSendMessageRequest>(payload);
  if (!request) return fail(request.error());
  if (auto checked = check_agent_send_request(*request); !checked) return fail(checked.error());
  return request;
}

// Succeeds even when validation fails, because the failure travels inside out.request until
// run_agent_message_stream returns it.
Status read_page_value(const Json& payload, AgentStreamPayload& out) {
  out.request = validate_agent_send_request(payload);
  return {};
}

Status start_agent_message_stream(platform::App& app, const AppState& state,
                                  const std::shared_ptr<AgentStreamState>& registry,
                                  const std::string& request_id, AgentStreamPayload payload) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(registry->mutex);
    // Registered before the worker starts, so a cancel that arrives at once finds the flag. A
    // repeated id gets the new flag, while the older worker still holds its own.
    registry->requests.insert_or_assign(request_id, cancelled);
  }
  // Raised before the start, so the worker's decrement cannot come first and take the count below
  // zero.
  registry->running_workers.fetch_add(1);
  auto workers = platform::app_workers(app);
  auto started = workers
                     ? (*workers)->start([&app, state, registry, request_id, cancelled,
                                          payload = std::move(payload)](std::stop_token) mutable {
                         agent_stream_thread(app, state, registry, request_id, payload, cancelled);
                       })
                     : fail(workers.error());
  // No worker will clean up in this case, so both registration and count are undone here.
  if (!started) {
    forget_request(*registry, request_id, cancelled);
    registry->running_workers.fetch_sub(1);
    return fail("Unable to start the Agent request: " + started.error());
  }
  return {};
}

// The flag is moved out and its entry erased under the lock, then set after release. A second
// cancel for the same id finds nothing and returns.
void cancel_agent_message_stream(AgentStreamState& registry, const std::string& request_id) {
  std::shared_ptr<std::atomic<bool>> cancelled;
  {
    std::lock_guard lock(registry.mutex);
    auto found = registry.requests.find(request_id);
    if (found == registry.requests.end()) return;
    cancelled = std::move(found->second);
    registry.requests.erase(found);
  }
  cancelled->store(true);
}

Status run_agent_message_stream(platform::App& app, const AppState& state,
                                const std::string& request_id,
                                const Result<AgentSendMessageRequest>& request,
                                const std::shared_ptr<std::atomic<bool>>& cancelled,
                                const AgentTools& tools) {
  if (!request) return fail(request.error());
  auto config = resolve_agent_model_config(state);
  if (!config) return fail(config.error());

  std::string answer_buffer;
  // The sink points at the local buffer and at the caller's arguments, so it must not be used
  // after this function returns.
  AgentEventSink sink{&app, request_id, cancelled, &answer_buffer};
  auto outcome = run_agent_turn(state, *request, *config, tools, &sink);
  const Json common = {{"model", config->model}, {"sessionId", request->session_id}};
  auto emit_ending = [&](Json payload) {
    payload.update(common);
    emit_agent_event(app, request_id, std::move(payload));
  };
  // Tested before the outcome, so a turn that failed after being cancelled ends as "aborted" with
  // the partial answer, and nothing is stored.
  if (cancelled->load()) {
    emit_ending({{"type", "aborted"}, {"answer", answer_buffer}});
    return {};
  }
  if (!outcome) {
    emit_ending({{"type", "error"}, {"error", outcome.error()}});
    return {};
  }
  // Text gathered in the buffer replaces the turn's answer, so the stored exchange and the
  // "complete" event agree.
  if (!answer_buffer.empty()) outcome->answer = answer_buffer;
  // Stored before "complete" is emitted. If storing fails, the error goes back to the worker,
  // which emits "error" as the single ending.
  if (auto stored = append_agent_exchange(state, *request, *outcome); !stored) return stored;
  emit_ending({{"type", "complete"}, {"answer", outcome->answer}});
  return {};
}

// Checks the request itself, since it may not have come through validate_agent_send_request. The
// null sink means no events and no cancel flag, and a failure to store discards the answer and
// returns the error.
Result<Json> agent_send_message(const AppState& state, const AgentSendMessageRequest& request) {
  if (auto checked = check_agent_send_request(request); !checked) return fail(checked.error());
  auto config = resolve_agent_model_config(state);
  if (!config) return fail(config.error());
  auto outcome = run_agent_turn(state, request, *config, agent_tools(), nullptr);
  if (!outcome) return fail(outcome.error());
  if (auto stored = append_agent_exchange(state, request, *outcome); !stored) {
    return fail(stored.error());
  }
  return Json{
      {"answer", outcome->answer}, {"model", config->model}, {"sessionId", request.session_id}};
}

}  // namespace mendrel::agent
