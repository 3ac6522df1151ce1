// Adding disk folders to the workspace, creating database workspaces, and
// removing either kind of root (rows are marked removed, never deleted).
#pragma once

#include <string>
#include <vector>

#include "workspace/entries.h"

namespace mendrel::workspace {

// Stores each folder under its canonical path (reviving a removed row) and
// answers the snapshot; paths that are not folders are skipped.
Result<WorkspaceSnapshot> workspace_add_folders(const AppState& state,
                                                const std::vector<std::string>& paths);

// The new root's path "mendrel-db://root/{id}" with the snapshot.
Result<EntryAnswer> create_database_workspace(const AppState& state, const std::string& name);

// Marks the root's provenance, version rows, row and media removed; answers the snapshot.
Result<WorkspaceSnapshot> remove_folder(const AppState& state, const std::string& id);

// The version-history rows of a workspace folder, marked removed.
Status mark_version_rows_removed(sqlite3* db, const std::string& workspace_folder_id,
                                 std::int64_t now);

}  // namespace mendrel::workspace
