// Copying and moving entries: pasting into a folder, and duplicating beside itself.
// Database subtree copies and moves run in one transaction.
#pragma once

#include <optional>
#include <string>

#include "workspace/database_entries.h"
#include "workspace/entries.h"

namespace mendrel::workspace {

// mode "cut" moves; any other mode copies.
Result<EntryAnswer> paste_entry(const AppState& state, const std::string& source_path,
                                const std::string& target_folder_path, const std::string& mode);

Result<EntryAnswer> duplicate_entry(const AppState& state, const std::string& path);

// Copies the entry and its live subtree with new ids; answers the new id.
Result<std::string> duplicate_database_subtree(sqlite3* db, const DatabaseEntry& source,
                                               const std::string& workspace_id,
                                               const std::optional<std::string>& parent_id,
                                               const std::string& name);

// Copies a document's live media to its copy.
Status copy_database_assets(sqlite3* db, const std::string& source_id, const std::string& new_id,
                            const std::string& workspace_id);

// Gives the media of an entry's documents the target workspace.
Status move_database_subtree_assets(sqlite3* db, const std::string& entry_id,
                                    const std::string& workspace_id);

}  // namespace mendrel::workspace
