// Database workspaces: their folders and documents are rows of the SQLite file,
// addressed by virtual paths ("mendrel-db://root/{id}", "mendrel-db://entry/{id}")
// that travel through every command like disk paths.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "database/database.h"

namespace mendrel::workspace {

inline constexpr std::string_view kDatabasePathPrefix = "mendrel-db://";
inline constexpr std::string_view kDatabaseRootPrefix = "mendrel-db://root/";
inline constexpr std::string_view kDatabaseEntryPrefix = "mendrel-db://entry/";

// Entry types of virtual_workspace_entries; every value but 0 reads as a file.
inline constexpr std::int64_t kFolderEntry = 0;
inline constexpr std::int64_t kFileEntry = 1;

// One live virtual_workspace_entries row.
struct DatabaseEntry {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> parent_id;
  std::int64_t entry_type = kFileEntry;
  std::string name;
  std::string content;

  bool is_folder() const { return entry_type == kFolderEntry; }
  std::string path() const { return std::string(kDatabaseEntryPrefix) + id; }
};

// Where a new or pasted database entry goes.
struct DatabaseTarget {
  std::string workspace_id;
  std::optional<std::string> parent_id;  // none: the workspace's top level
};

// Reads the rows of a statement that selects the six entry columns in order.
Result<std::vector<DatabaseEntry>> collect_entries(db::Statement& statement);
inline constexpr std::string_view kEntryColumns =
    "id, workspace_id, parent_id, entry_type, name, content";

// Byte-wise, case-sensitive test of the "mendrel-db://" prefix.
bool is_database_path(std::string_view path);
bool is_database_root_path(std::string_view path);
std::string database_root_path(std::string_view workspace_id);
std::string database_entry_path(std::string_view entry_id);

// "Database entry not found." when no live entry has the id.
Result<DatabaseEntry> load_db_entry(sqlite3* db, const std::string& id);
// "Invalid database entry path." unless the path has the entry form.
Result<DatabaseEntry> parse_db_entry_path(const AppState& state, std::string_view path);
Result<DatabaseEntry> parse_db_entry_path(sqlite3* db, std::string_view path);
// The text after "mendrel-db://root/".
std::string database_root_workspace_id(std::string_view path);
// A root gives its workspace and no parent; an entry path must name a live folder.
Result<DatabaseTarget> resolve_database_target_folder(const AppState& state, std::string_view path);
// Whether a live database workspace has the id.
Result<bool> database_workspace_is_live(sqlite3* db, const std::string& workspace_id);
// Live children: folders first, then by name in byte order.
Result<std::vector<DatabaseEntry>> list_database_children(sqlite3* db,
                                                          const std::string& parent_id);
// Visits the entry when it is a document, or every live document below a folder
// entry (folders first, then by name); stops at the first failure.
Status for_each_database_document(sqlite3* db, const std::string& entry_id,
                                  const std::function<Status(const DatabaseEntry&)>& visit);
// Inserts a live entry row created at `now`.
Status insert_database_entry(sqlite3* db, const DatabaseEntry& entry, std::int64_t now);
// Runs an update whose ?1 is a time stamp and ?2 an id or path.
Status run_timestamped_update(sqlite3* db, std::string_view sql, std::int64_t now,
                              const std::string& value);
// Whether a live sibling has exactly this name.
Result<bool> find_database_entry_by_name(const AppState& state, const std::string& workspace_id,
                                         const std::optional<std::string>& parent_id,
                                         const std::string& name);
// The names from the workspace's top level down to the entry, joined with "/".
Result<std::string> database_entry_display_path(sqlite3* db, const DatabaseEntry& entry);

}  // namespace mendrel::workspace
