// REPL: a short Python, JavaScript or shell snippet run inside the active disk
// workspace under bubblewrap: the whole system read-only, writes only inside the
// workspace, no network, no shared runtime sockets, a cleared environment.
#pragma once

#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

// The result record, also for refusals; an error only when "language" is missing.
Result<Json> repl_tool(const Json& input, const ToolContext& context);

}  // namespace mendrel::agent::tools
