// The agent's tools, one row each: the name the model calls, the definition it is
// offered, how the palette shows a call, how the call runs and whether it may change
// workspace files. The definitions, the presentation and the dispatcher read these rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_call.h"
#include "database/database.h"

namespace mendrel::agent::tools {

using RunTool = Result<Json> (*)(const Json& input, const ToolContext& context,
                                 const AppState& state);

// One key of a tool's input: its JSON schema and whether the model must give it.
struct ToolParameter {
  std::string key;
  Json schema;
  bool required = false;
};

struct AgentTool {
  std::string_view name;
  std::string_view description;
  std::vector<ToolParameter> parameters;
  RunTool run;
  std::string_view label;
  std::string_view icon;
  // The argument that speaks for a call, and the one read when it is not text;
  // an empty key: no argument does.
  std::string_view summary_key{};
  std::string_view summary_fallback_key{};
  bool changes_files = false;
};

// Every tool, in the order the model is offered them.
const std::vector<AgentTool>& agent_tool_table();
// The row of exactly this name; none for any other name.
const AgentTool* find_agent_tool(std::string_view name);

}  // namespace mendrel::agent::tools
