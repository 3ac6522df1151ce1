/*
 * Looks a call's tool up in the tool table, runs it and folds success and failure into one
 * outcome.
 */
#include "agent/tools/dispatch.h"

#include "agent/tools/tool_input.h"
#include "agent/tools/tool_table.h"

namespace mendrel::agent::tools {
namespace {

Result<Json> run_tool(const ToolCall& call, const AppState& state, const ToolContext& context) {
  const Json input = parse_tool_input(call.arguments);
  const auto* tool = find_agent_tool(call.name);
  if (tool == nullptr) return fail("Unsupported Mendrel Agent tool: " + call.name);
  return tool->run(input, context, state);
}

}  // namespace

ToolOutcome execute_agent_tool(const ToolCall& call, const AppState& state,
                               const ToolContext& context) {
  auto result = run_tool(call, state, context);
  if (result) return {std::nullopt, std::move(*result)};
  // The error is given twice, as the outcome's own error and inside the JSON output with "ok"
  // false.
  return {result.error(), Json{{"error", result.error()}, {"ok", false}}};
}

bool tool_changes_files(std::string_view name) {
  const auto* tool = find_agent_tool(name);
  // An unknown name counts as changing nothing, matching execution, which fails before any tool
  // runs.
  return tool != nullptr && tool->changes_files;
}

}  // namespace mendrel::agent::tools
