// Deleting entries (disk entries to the trash, database entries marked removed)
// and resolving the paths the shell commands act on.
#pragma once

#include <string>

#include "workspace/snapshot.h"

namespace mendrel::workspace {

// Either kind of path; answers the snapshot.
Result<WorkspaceSnapshot> delete_entry(const AppState& state, const std::string& path);

// Moves a disk entry inside the workspace to the trash, and only then retires the
// provenance snapshots of the documents it held; a refused trash keeps both.
Result<WorkspaceSnapshot> trash_disk_entry(const AppState& state, const std::string& path);

// Marks an entry, everything under it and their media removed.
Status soft_delete_database_subtree(sqlite3* db, const std::string& entry_id, std::int64_t now);

// A disk path: its canonical text, inside the workspace. A database path: the
// path unchanged, once its live workspace or entry is found.
Result<std::string> resolve_path(const AppState& state, const std::string& path);

}  // namespace mendrel::workspace
