// The rows of version_managed_files: one per disk document ever synced into
// the shadow tree, live (status 0) until its workspace folder is removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/database.h"

namespace mendrel::version_manager {

struct ManagedFileRecord {
  std::string workspace_folder_id;
  std::string source_root_path;
  std::string source_path;    // canonical, unique
  std::string relative_path;  // below the folder, "/"-separated
  std::string shadow_path;    // repository path of the copy
  std::string content_hash;   // of the last synced content
};

// Every live row, by folder id and then relative path.
Result<std::vector<ManagedFileRecord>> list_managed_files(sqlite3* db);
// The live rows of one folder, by relative path.
Result<std::vector<ManagedFileRecord>> list_folder_managed_files(sqlite3* db,
                                                                 const std::string& folder_id);
Result<std::int64_t> count_managed_files(sqlite3* db);

// Inserts the row, or updates the row of the same source path and makes it live
// again, keeping its id and creation time.
Status upsert_managed_file(sqlite3* db, const ManagedFileRecord& file, std::int64_t now);
Status set_managed_shadow_path(sqlite3* db, const std::string& source_path,
                               const std::string& shadow_path, std::int64_t now);

}  // namespace mendrel::version_manager
