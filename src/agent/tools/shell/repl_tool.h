// REPL: a short Python, JavaScript or shell snippet run inside the active disk
// workspace under bubblewrap: the whole system read-only, the homes, the application's
// data and the session's sockets out of sight, writes only inside the workspace, no
// network, a cleared environment (repl_sandbox.h).
#pragma once

#include "agent/tools/tool_call.h"
#include "base/result.h"
#include "database/database.h"

namespace mendrel::agent::tools {

// The result record, also for refusals; an error only when "language" is missing.
Result<Json> repl_tool(const Json& input, const ToolContext& context, const AppState& state);

}  // namespace mendrel::agent::tools
