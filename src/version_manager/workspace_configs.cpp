/*
 * Keeps the rows that tie a workspace folder to its directory prefix.
 * upsert_version_workspace_config loads the row by folder id and then returns it as it is, updates
 * it, or inserts one with the first candidate prefix that is free. The update never touches the
 * prefix, so repository paths already built from it still hold after a folder is renamed or moved.
 * All functions work on the connection they are given and begin no transaction themselves.
 */
#include "version_manager/workspace_configs.h"

#include "base/uuid.h"
#include "version_manager/shadow_prefix.h"

namespace mendrel::version_manager {
namespace {

// read_config takes these columns by position, so their order must match it. The listing spells
// out the same five with a table alias and adds the file count as the sixth.
constexpr const char* kConfigColumns =
    "workspace_folder_id, source_root_path, display_name, shadow_prefix, status";

VersionWorkspaceConfig read_config(const db::Statement& statement, std::int64_t file_count = 0) {
  // The braces fill the members of VersionWorkspaceConfig in declaration order, so reordering that
  // struct would mix up the values.
  return {statement.text(0), statement.text(1),  statement.text(2),
          statement.text(3), statement.int64(4), file_count};
}

// Whether the prefix is free for the folder: unused, or its own.
Result<bool> prefix_is_free(sqlite3* db, const std::string& prefix, const std::string& folder_id) {
  // Status is not filtered, so a removed folder's prefix stays taken and its directory is not
  // handed to another folder.
  auto statement = db::Statement::prepare(
      db, "SELECT workspace_folder_id FROM version_workspace_configs WHERE shadow_prefix = ?1");
  if (!statement) return fail(statement.error());
  statement->bind(1, prefix);
  auto row = statement->step();
  if (!row) return fail(row.error());
  return !*row || statement->text(0) == folder_id;
}

}  // namespace

Result<std::optional<VersionWorkspaceConfig>> load_version_workspace_config(
    sqlite3* db, const std::string& folder_id) {
  auto statement = db::Statement::prepare(db, std::string("SELECT ") + kConfigColumns +
                                                  " FROM version_workspace_configs WHERE "
                                                  "workspace_folder_id = ?1");
  if (!statement) return fail(statement.error());
  statement->bind(1, folder_id);
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<VersionWorkspaceConfig>();
  return read_config(*statement);
}

Result<VersionWorkspaceConfig> upsert_version_workspace_config(
    sqlite3* db, const workspace::WorkspaceFolderRow& folder, std::int64_t now) {
  auto existing = load_version_workspace_config(db, folder.id);
  if (!existing) return fail(existing.error());
  // The first * opens the Result and the test asks whether a row was found; ** below reaches the
  // config itself. A removed row is found too, which is how a returning folder gets its old prefix
  // back.
  if (*existing) {
    const auto& stored = **existing;
    // Only a change is written: a status read stays a read.
    if (stored.source_root_path == folder.folder_path && stored.display_name == folder.name &&
        stored.status == 0) {
      return stored;
    }
    auto statement = db::Statement::prepare(
        db,
        "UPDATE version_workspace_configs SET source_root_path = ?1, display_name = ?2, "
        "status = 0, updated_at = ?3 WHERE workspace_folder_id = ?4");
    if (!statement) return fail(statement.error());
    statement->bind(1, folder.folder_path).bind(2, folder.name).bind(3, now).bind(4, folder.id);
    if (auto updated = statement->run(); !updated) return fail(updated.error());
    // Status and file count stay at their default of 0. That matches the status just written,
    // while the count is simply not taken here.
    return VersionWorkspaceConfig{folder.id, folder.folder_path, folder.name,
                                  (*existing)->shadow_prefix};
  }

  // The name shapes the prefix only at creation: a folder "Notes" later renamed "Work" keeps a
  // prefix starting with "Notes-".
  const auto slug = shadow_slug(slug_source_name(folder.name, folder.folder_path));
  // For "Notes" and an id starting "1a2b3c4d-5e6f" the first try is "Notes-1a2b3c4d", the second
  // "Notes-1a2b3c4d5e6f", and the last holds the whole id.
  for (const auto& prefix : shadow_prefix_candidates(slug, folder.id)) {
    auto free = prefix_is_free(db, prefix, folder.id);
    if (!free) return fail(free.error());
    if (!*free) continue;
    auto statement = db::Statement::prepare(
        db,
        "INSERT INTO version_workspace_configs (id, workspace_folder_id, source_root_path, "
        "display_name, shadow_prefix, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6)");
    if (!statement) return fail(statement.error());
    statement->bind(1, new_uuid())
        .bind(2, folder.id)
        .bind(3, folder.folder_path)
        .bind(4, folder.name)
        .bind(5, prefix)
        .bind(6, now);
    // A failed insert ends the call; only a prefix found taken beforehand leads to the next
    // candidate.
    if (auto inserted = statement->run(); !inserted) return fail(inserted.error());
    return VersionWorkspaceConfig{folder.id, folder.folder_path, folder.name, prefix};
  }
  return fail("Unable to generate a unique Mendrel version directory prefix.");
}

Result<std::vector<VersionWorkspaceConfig>> list_live_version_workspace_configs(sqlite3* db) {
  // The inner join drops configs whose folder is no longer live. The left join keeps a config
  // without files, and COUNT(m.id) skips the null it brings, giving 0. The test on m.status
  // belongs in the join condition: in WHERE it would drop those configs. The rowid settles ties of
  // name and creation time.
  auto statement = db::Statement::prepare(
      db,
      "SELECT c.workspace_folder_id, c.source_root_path, c.display_name, c.shadow_prefix, "
      "c.status, COUNT(m.id) FROM version_workspace_configs c "
      "JOIN workspace_folders w ON w.id = c.workspace_folder_id AND w.status = 0 "
      "LEFT JOIN version_managed_files m ON m.workspace_folder_id = c.workspace_folder_id "
      "AND m.status = 0 WHERE c.status = 0 GROUP BY c.id "
      "ORDER BY c.display_name ASC, c.created_at ASC, c.rowid ASC");
  if (!statement) return fail(statement.error());
  std::vector<VersionWorkspaceConfig> configs;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    // The end of the rows is the only successful way out; an error midway discards what was
    // collected.
    if (!*row) return configs;
    configs.push_back(read_config(*statement, statement->int64(5)));
  }
}

}  // namespace mendrel::version_manager
