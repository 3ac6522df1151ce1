// The search tools over the active workspace: grep_search (file contents by regular
// expression) and glob_search (file paths by glob pattern).
#pragma once

#include "agent/tools/tool_call.h"
#include "base/result.h"
#include "database/database.h"

namespace mendrel::agent::tools {

Result<Json> grep_search_tool(const Json& input, const ToolContext& context, const AppState& state);
Result<Json> glob_search_tool(const Json& input, const ToolContext& context, const AppState& state);

}  // namespace mendrel::agent::tools
