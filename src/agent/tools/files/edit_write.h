// edit_file and write_file: exact text replacement in an existing file and whole-file
// writes, on disk and in database workspaces, each answering with the old and new
// text and a structured patch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_call.h"
#include "base/result.h"
#include "database/database.h"

namespace mendrel::agent::tools {

// The first occurrence, or every one from left to right without overlap.
Result<std::string> apply_text_edit(std::string_view text, std::string_view old_string,
                                    std::string_view new_string, bool replace_all);
// Lines with CR LF and lone CR read as LF; a final line feed ends the last line.
std::vector<std::string> split_patch_lines(std::string_view text);
// Empty when equal, else one hunk that replaces the whole text.
Json build_structured_patch(std::string_view old_text, std::string_view new_text);

// The path to write on disk, with missing folders above it created inside the root.
Result<std::filesystem::path> resolve_write_tool_path(const std::filesystem::path& root,
                                                      std::string_view path);
// A workspace-relative path in a database workspace, folders created on the way.
Result<Json> write_agent_db_file(const AppState& state, const std::string& workspace_id,
                                 const std::string& path, const std::string& content);

Result<Json> edit_file_tool(const Json& input, const ToolContext& context, const AppState& state);
Result<Json> write_file_tool(const Json& input, const ToolContext& context, const AppState& state);

}  // namespace mendrel::agent::tools
