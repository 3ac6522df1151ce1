// run_bash_command: offered to the model but never runs anything; its answer says why.
#pragma once

#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

Result<Json> run_bash_command_tool(const Json& input, const ToolContext& context);

}  // namespace mendrel::agent::tools
