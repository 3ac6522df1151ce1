// get_workspace_directory_tree: a compact indented tree of the active workspace,
// bounded in depth, lines and characters, with its counts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "agent/tools/tool_call.h"
#include "base/result.h"
#include "database/database.h"

namespace mendrel::agent::tools {

Result<Json> workspace_directory_tree_tool(const Json& input, const ToolContext& context,
                                           const AppState& state);
// Past 1,200 lines or 30,000 bytes: the first 30,000 characters and a marker line.
bool truncate_tree_lines(std::vector<std::string>& lines, bool truncated);
// The trimmed path, or "No active file".
std::string current_file_label(const std::optional<std::string>& path);

}  // namespace mendrel::agent::tools
