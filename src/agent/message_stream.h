// Chat messages from the palette: validated, run as one turn on a worker thread of
// their own that reports every step as an `agent:message-event` (handed to the main
// thread by the shell), and cancellable between steps. Exactly one terminal event
// ends a started request: "complete", "error" or "aborted".
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "agent/records.h"
#include "agent/tool_interface.h"
#include "database/database.h"
#include "platform/shell.h"

namespace mendrel::agent {

// The running streamed requests by request id, each with its cancel flag.
struct AgentStreamState {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> requests;
  std::atomic<int> running_workers{0};
};

// The rules a request's fields keep beyond their types.
Status check_agent_send_request(const AgentSendMessageRequest& request);
// The request read from a payload and checked.
Result<AgentSendMessageRequest> validate_agent_send_request(const Json& payload);

// A streamed request as the page sent it, read and checked. A payload that is no
// valid request is not refused by the command: the stream's worker reports it as the
// request's error event.
struct AgentStreamPayload {
  Result<AgentSendMessageRequest> request;
};
Status read_page_value(const Json& payload, AgentStreamPayload& out);

// Registers the request and starts its worker.
Status start_agent_message_stream(platform::App& app, const AppState& state,
                                  const std::shared_ptr<AgentStreamState>& registry,
                                  const std::string& request_id, AgentStreamPayload payload);
// Sets the request's flag if it is registered; an unknown id is no error.
void cancel_agent_message_stream(AgentStreamState& registry, const std::string& request_id);

// One streamed request on the calling thread: a failure outside the turn comes back
// as the error text (the worker reports it); the turn's own endings are emitted here.
Status run_agent_message_stream(platform::App& app, const AppState& state,
                                const std::string& request_id,
                                const Result<AgentSendMessageRequest>& request,
                                const std::shared_ptr<std::atomic<bool>>& cancelled,
                                const AgentTools& tools);

// The same turn without events: {answer, model, sessionId}.
Result<Json> agent_send_message(const AppState& state, const AgentSendMessageRequest& request);

}  // namespace mendrel::agent
