#include "agent/tools/dispatch.h"

#include <array>

#include "agent/tools/commands/bash_tool.h"
#include "agent/tools/commands/powershell_tool.h"
#include "agent/tools/commands/repl_tool.h"
#include "agent/tools/files/directory_tree.h"
#include "agent/tools/files/edit_write.h"
#include "agent/tools/files/read_file.h"
#include "agent/tools/files/search_tools.h"
#include "agent/tools/tool_input.h"
#include "agent/tools/web/web_fetch.h"
#include "agent/tools/web/web_search.h"

namespace mendrel::agent::tools {
namespace {

using Tool = Result<Json> (*)(const Json& input, const ToolContext& context, const AppState& state);

// A tool that needs no workspace.
template <Result<Json> (*kTool)(const Json&)>
Result<Json> input_only(const Json& input, const ToolContext&, const AppState&) {
  return kTool(input);
}

// A tool that reads the workspace from the context only.
template <Result<Json> (*kTool)(const Json&, const ToolContext&)>
Result<Json> without_state(const Json& input, const ToolContext& context, const AppState&) {
  return kTool(input, context);
}

struct Route {
  std::string_view name;
  Tool run;
};

constexpr std::array kRoutes{
    Route{"get_workspace_directory_tree", workspace_directory_tree_tool},
    Route{"glob_search", glob_search_tool},
    Route{"grep_search", grep_search_tool},
    Route{"read_file", read_file_tool},
    Route{"edit_file", edit_file_tool},
    Route{"write_file", write_file_tool},
    Route{"WebFetch", input_only<web_fetch_tool>},
    Route{"WebSearch", input_only<web_search_tool>},
    Route{"REPL", repl_tool},
    Route{"PowerShell", without_state<powershell_tool>},
    Route{"run_bash_command", without_state<run_bash_command_tool>},
};

Result<Json> run_tool(const ToolCall& call, const AppState& state, const ToolContext& context) {
  const Json input = parse_tool_input(call.arguments);
  for (const auto& route : kRoutes) {
    if (route.name == call.name) return route.run(input, context, state);
  }
  return fail("Unsupported Mendrel Agent tool: " + call.name);
}

}  // namespace

ToolOutcome execute_agent_tool(const ToolCall& call, const AppState& state,
                               const ToolContext& context) {
  auto result = run_tool(call, state, context);
  if (result) return {std::nullopt, std::move(*result)};
  return {result.error(), Json{{"error", result.error()}, {"ok", false}}};
}

bool tool_changes_files(std::string_view name) {
  return name == "edit_file" || name == "write_file";
}

}  // namespace mendrel::agent::tools
