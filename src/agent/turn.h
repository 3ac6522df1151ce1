// One agent turn: the opening messages, up to four model requests, the tools the
// model asks for run one after the other, every step reported through an optional
// sink that can also stop the turn between steps. The turn stores nothing.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "agent/model_config.h"
#include "agent/records.h"
#include "agent/tool_interface.h"
#include "platform/shell.h"

namespace mendrel::agent {

inline constexpr int kMaxModelRequests = 4;

// What a streamed request hands its turn: where events go, the request's cancel flag
// and the text delivered so far as "delta".
struct AgentEventSink {
  platform::App* app = nullptr;
  std::string request_id;
  std::shared_ptr<std::atomic<bool>> cancelled;
  std::string* answer_buffer = nullptr;
};

// Adds `requestId` and broadcasts the payload as `agent:message-event`.
void emit_agent_event(platform::App& app, const std::string& request_id, Json payload);

// {"id": the item's id (else the kind), "item", "type": kind}.
Json agent_response_part(const std::string& kind, const Json& item);

Result<AgentTurnOutcome> run_agent_turn(const AppState& state,
                                        const AgentSendMessageRequest& request,
                                        const AgentModelConfig& config, const AgentTools& tools,
                                        AgentEventSink* sink);

}  // namespace mendrel::agent
