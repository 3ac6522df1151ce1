// The workspace snapshot: the tree the sidebar draws, built afresh on every call
// from the live disk folders (scanned) and the live database workspaces.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "workspace/containment.h"

namespace mendrel::workspace {

using Json = nlohmann::json;

// {folders, totalMarkdownFiles, tree}.
Result<Json> build_workspace_tree(const AppState& state);

// The nodes below `directory` of the disk root `root` (an array).
Result<Json> scan_folder_tree(const std::string& root, const std::string& directory,
                              const std::string& workspace_folder_id);

// The nodes below `parent` (none: the top level) of a database workspace.
Result<Json> database_workspace_tree(sqlite3* db, const std::string& workspace_id,
                                     const std::optional<std::string>& parent_id);

// The number of file nodes in a list of nodes.
std::int64_t count_tree_files(const Json& nodes);

Json workspace_folder_rows_to_json(const std::vector<WorkspaceFolderRow>& rows);

}  // namespace mendrel::workspace
