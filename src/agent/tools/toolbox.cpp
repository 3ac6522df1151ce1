#include "agent/timeline.h"
#include "agent/tool_interface.h"

namespace mendrel::agent {

AgentToolOutcome failed_tool_outcome(const ChatToolCall& call, std::string error) {
  Json result = {{"error", error}, {"ok", false}};
  Json item = agent_timeline_item(call, "error", result, error);
  return {std::move(error), std::move(result), std::move(item)};
}

// No tool is offered yet: the model is sent an empty list, and a call it makes anyway
// is refused as unsupported.
AgentTools agent_tools() {
  return {Json::array(),
          [](const AppState&, const std::optional<AgentRuntimeContext>&, const ChatToolCall& call) {
            return failed_tool_outcome(call,
                                       "Unsupported Mendrel Agent tool: " + call.function.name);
          }};
}

}  // namespace mendrel::agent
