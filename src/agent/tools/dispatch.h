// The single entry through which the agent's turn runs a tool: the call's arguments
// read into a tool input, routed by the tool's exact name, and always answered.
#pragma once

#include "agent/tools/tool_call.h"
#include "database/database.h"

namespace mendrel::agent::tools {

// Never fails as a whole: every failure becomes the outcome's error.
ToolOutcome execute_agent_tool(const ToolCall& call, const AppState& state,
                               const ToolContext& context);

// Whether a successful call of this tool may have changed workspace files.
bool tool_changes_files(std::string_view name);

}  // namespace mendrel::agent::tools
