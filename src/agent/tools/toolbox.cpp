/*
 * Binds the tools to the agent loop: agent_tools pairs the definitions offered to the model with
 * run_tool, which executes one call and packs its error, result and timeline item into one
 * outcome.
 */
#include "agent/timeline.h"
#include "agent/tool_interface.h"
#include "agent/tools/definitions.h"
#include "agent/tools/dispatch.h"

namespace mendrel::agent {
namespace {

tools::ToolContext tool_context(const std::optional<AgentRuntimeContext>& context) {
  if (!context) return {};
  return {context->workspace_type, context->workspace_root_path, context->current_file_path};
}

AgentToolOutcome run_tool(const AppState& state, const std::optional<AgentRuntimeContext>& context,
                          const ChatToolCall& call) {
  auto outcome = tools::execute_agent_tool({call.function.name, call.function.arguments}, state,
                                           tool_context(context));
  // Built before the return below, which moves the error and the result out of outcome.
  Json item =
      agent_timeline_item(call, outcome.error ? "error" : "success", outcome.result, outcome.error);
  return {std::move(outcome.error), std::move(outcome.result), std::move(item)};
}

}  // namespace

AgentTools agent_tools() {
  return {tools::agent_tool_definitions(), run_tool};
}

}  // namespace mendrel::agent
