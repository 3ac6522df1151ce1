// Creating files and folders, on disk or in database workspaces, and renaming
// disk entries, database entries and database workspaces. Both answer the
// entry's path with the tree that shows it.
#pragma once

#include <string>

#include "workspace/database_entries.h"
#include "workspace/snapshot.h"

namespace mendrel::workspace {

struct EntryAnswer {
  std::string path;
  WorkspaceSnapshot snapshot;

  static constexpr auto json_fields() {
    using R = EntryAnswer;
    return json::record("EntryAnswer", json::required("path", &R::path),
                        json::required("snapshot", &R::snapshot));
  }
};

// entry_type is "file" or "folder"; a new file is empty.
Result<EntryAnswer> create_entry(const AppState& state, const std::string& parent_path,
                                 const std::string& entry_type, const std::string& name);

Result<EntryAnswer> rename_entry(const AppState& state, const std::string& path,
                                 const std::string& new_name);

// The path with the snapshot built now.
Result<EntryAnswer> entry_answer(const AppState& state, const std::string& path);

// Resolves where a new database entry goes and checks that its workspace is live:
// "Database workspace not found." otherwise.
Result<DatabaseTarget> resolve_live_database_target(const AppState& state, std::string_view path);

}  // namespace mendrel::workspace
