// Provenance snapshots follow documents through copies, moves and deletions.
// Disk rows are matched by document path: the path itself, and for a folder
// every path that begins with the folder's path and "/" (compared byte for byte).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "workspace/provenance.h"

namespace mendrel::workspace {

// The live disk rows of a path, and with `include_under` of everything below it.
Result<std::vector<ProvenanceRow>> find_path_provenance(sqlite3* db,
                                                        const std::filesystem::path& path,
                                                        bool include_under);

// After a copy exists on disk: a snapshot for each copied document that has one.
Status copy_file_provenance(const AppState& state, const std::filesystem::path& source,
                            const std::filesystem::path& target);
// After a move or rename on disk: the snapshots take the documents' new keys.
Status move_file_provenance(const AppState& state, const std::filesystem::path& old_path,
                            const std::filesystem::path& new_path);
// The snapshots of a deleted file or folder, marked removed.
Status delete_subtree_provenance(const AppState& state, const std::filesystem::path& path,
                                 bool is_directory);

// The snapshot of a duplicated database document, under the copy's key.
Status copy_database_document_provenance(sqlite3* db, const std::string& source_id,
                                         const std::string& new_id,
                                         const std::string& workspace_id);
// The snapshots of a moved database entry and its subtree take the target workspace.
Status move_database_document_provenance(sqlite3* db, const std::string& entry_id,
                                         const std::string& workspace_id);

std::string prefix_error_text();

}  // namespace mendrel::workspace
