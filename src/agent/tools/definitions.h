// The eleven tools offered to the model in every request of a turn, in a fixed order.
#pragma once

#include "agent/tools/tool_call.h"

namespace mendrel::agent::tools {

// A new array of chat-completions "function" tools; each tool's parameters travel
// inside one required object member "input".
Json agent_tool_definitions();

}  // namespace mendrel::agent::tools
