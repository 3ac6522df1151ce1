// The seam between the agent turn and the agent tools. A turn asks `agent_tools()`
// once, sends `definitions` unchanged as each request's "tools", and runs every tool
// call the model asks for through `execute`, one after the other, on its own thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "agent/chat_records.h"
#include "agent/records.h"
#include "database/database.h"

namespace mendrel::agent {

// What one tool call gives back. It never fails as a whole: on failure `error` holds
// the text and `result` is {"error": text, "ok": false}. `timeline_item` is the
// finished item, made with agent_timeline_item (agent/timeline.h).
struct AgentToolOutcome {
  std::optional<std::string> error;
  Json result;
  Json timeline_item;
};

// Runs one call: the application state, the request's runtime context (absent when
// the palette sent none) and the call exactly as the model's reply held it.
using AgentToolExecutor = std::function<AgentToolOutcome(
    const AppState&, const std::optional<AgentRuntimeContext>&, const ChatToolCall&)>;

struct AgentTools {
  Json definitions = Json::array();  // {"type": "function", "function": {...}} per tool
  AgentToolExecutor execute;
};

// The agent tools' definitions and dispatcher (src/agent/tools), each call's outcome
// with its finished timeline item.
AgentTools agent_tools();

}  // namespace mendrel::agent
