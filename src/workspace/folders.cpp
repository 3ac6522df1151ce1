/*
 * Each change to a root is written as SQL and, once it has succeeded, answered with a tree built
 * afterwards, so the caller sees its own change in the answer. Status 0 marks a live row and 1 a
 * removed one, which is why adding a known folder can revive its row. Each public operation reads
 * the clock once and stamps all its rows with that value. mark_version_rows_removed leaves
 * atomicity to its caller, and remove_folder runs it inside its own transaction.
 */
#include "workspace/folders.h"

#include "base/paths.h"
#include "base/uuid.h"
#include "workspace/database_entries.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {}  // namespace

// A path that fails ends the call with its error, and the rows already run for earlier paths are
// not undone here. An empty list writes nothing and answers the current tree.
Result<WorkspaceSnapshot> workspace_add_folders(const AppState& state,
                                                const std::vector<std::string>& paths) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto now = now_millis();
  if (!now) return fail(now.error());
  for (const auto& given : paths) {
    auto canonical = canonicalize_path(given);
    if (!canonical) return fail(canonical.error());
    if (!is_directory_path(*canonical)) continue;
    auto name = validate_entry_name(*canonical);
    if (!name) return fail(name.error());
    // On a known folder_path the fresh UUID is dropped: the row keeps its id and created_at, so
    // rows elsewhere that refer to the folder by id still match after it is removed and added
    // again.
    auto statement = db::Statement::prepare(
        *connection,
        "INSERT INTO workspace_folders (id, folder_path, name, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, 0, ?4, ?4) ON CONFLICT(folder_path) DO UPDATE SET "
        "name = excluded.name, status = 0, updated_at = excluded.updated_at");
    if (!statement) return fail(statement.error());
    statement->bind(1, new_uuid()).bind(2, path_to_string(*canonical)).bind(3, *name).bind(4, *now);
    if (auto stored = statement->run(); !stored) return fail(stored.error());
  }
  return build_workspace_tree(state);
}

Result<EntryAnswer> create_database_workspace(const AppState& state, const std::string& name) {
  auto accepted = normalize_entry_name(name, true);
  if (!accepted) return fail(accepted.error());
  // Made here rather than in the insert, because the same id is needed again for the root path in
  // the answer.
  const std::string id = new_uuid();
  auto now = now_millis();
  if (!now) return fail(now.error());
  auto inserted = with_connection(state, [&](sqlite3* db) -> Status {
    auto statement = db::Statement::prepare(
        db,
        "INSERT INTO virtual_workspaces (id, name, status, created_at, updated_at) "
        "VALUES (?1, ?2, 0, ?3, ?3)");
    if (!statement) return fail(statement.error());
    return statement->bind(1, id).bind(2, *accepted).bind(3, *now).run();
  });
  if (!inserted) return fail(inserted.error());
  auto snapshot = build_workspace_tree(state);
  if (!snapshot) return fail(snapshot.error());
  return EntryAnswer{database_root_path(id), std::move(*snapshot)};
}

// Neither update tests the status, so rows removed earlier get the new updated_at too. The first
// failure returns at once, with the first table possibly updated and the second not.
Status mark_version_rows_removed(sqlite3* db, const std::string& workspace_folder_id,
                                 std::int64_t now) {
  for (const char* sql : {"UPDATE version_workspace_configs SET status = 1, updated_at = ?1 "
                          "WHERE workspace_folder_id = ?2",
                          "UPDATE version_managed_files SET status = 1, updated_at = ?1 "
                          "WHERE workspace_folder_id = ?2"}) {
    if (auto updated = run_timestamped_update(db, sql, now, workspace_folder_id); !updated)
      return updated;
  }
  return {};
}

// The id may name a folder or a database workspace and the caller does not say which, so the
// updates for both kinds run.
Result<WorkspaceSnapshot> remove_folder(const AppState& state, const std::string& id) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto now = now_millis();
  if (!now) return fail(now.error());
  sqlite3* db = *connection;
  // The commit is reached only when all six updates have succeeded, so a root cannot be committed
  // as removed while its media or version rows stay live.
  auto transaction = db::Transaction::begin(db);
  if (!transaction) return fail(transaction.error());
  if (auto provenance =
          run_timestamped_update(db,
                                 "UPDATE document_provenance_snapshots SET status = 1, "
                                 "updated_at = ?1 WHERE workspace_folder_id = ?2 AND status = 0",
                                 *now, id);
      !provenance) {
    return fail(provenance.error());
  }
  if (auto versions = mark_version_rows_removed(db, id, *now); !versions) {
    return fail(versions.error());
  }
  for (const char* sql : {"UPDATE workspace_folders SET status = 1, updated_at = ?1 WHERE id = ?2",
                          "UPDATE virtual_workspaces SET status = 1, updated_at = ?1 WHERE id = ?2",
                          "UPDATE virtual_workspace_assets SET status = 1, updated_at = ?1 WHERE "
                          "workspace_id = ?2"}) {
    if (auto updated = run_timestamped_update(db, sql, *now, id); !updated)
      return fail(updated.error());
  }
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return build_workspace_tree(state);
}

}  // namespace mendrel::workspace
