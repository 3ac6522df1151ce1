/*
 * Removes entries and answers with a workspace tree built after the removal. The form of the path
 * picks the route: a database path leads to rows marked with status 1 inside one transaction, any
 * other path to a containment check and a move to the trash. Both routes also retire the
 * provenance snapshots tied to what was removed. Path resolution makes the same split but changes
 * nothing.
 */
#include "workspace/delete.h"

#include "base/paths.h"
#include "platform/trash.h"
#include "workspace/database_entries.h"
#include "workspace/names.h"
#include "workspace/provenance_moves.h"

namespace mendrel::workspace {
namespace {

// Marks removed the snapshots of a database entry and of every live entry under it.
Status retire_database_provenance(sqlite3* db, const DatabaseEntry& entry, std::int64_t now) {
  if (auto retired =
          run_timestamped_update(db,
                                 "UPDATE document_provenance_snapshots SET status = 1, "
                                 "updated_at = ?1 WHERE document_path = ?2 AND workspace_type = 2 "
                                 "AND status = 0",
                                 now, entry.path());
      !retired) {
    return retired;
  }
  auto children = list_database_children(db, entry.id);
  if (!children) return fail(children.error());
  // Only live children are listed, so this walk reaches the whole subtree only while its entries
  // are still unmarked.
  for (const auto& child : *children) {
    if (auto retired = retire_database_provenance(db, child, now); !retired) return retired;
  }
  return {};
}

Result<WorkspaceSnapshot> delete_database_entry(const AppState& state, const std::string& path) {
  auto deleted = in_transaction(state, [&](sqlite3* db) -> Status {
    auto entry = parse_db_entry_path(db, path);
    if (!entry) return fail(entry.error());
    auto now = now_millis();
    if (!now) return fail(now.error());
    // Provenance has to be retired before the entries are marked. In the other order the walk
    // would find no live children and would retire the top entry's snapshots only. Both walks
    // share one time stamp.
    if (auto retired = retire_database_provenance(db, *entry, *now); !retired) return retired;
    return soft_delete_database_subtree(db, entry->id, *now);
  });
  if (!deleted) return fail(deleted.error());
  return build_workspace_tree(state);
}

}  // namespace

Status soft_delete_database_subtree(sqlite3* db, const std::string& entry_id, std::int64_t now) {
  if (auto removed = run_timestamped_update(
          db, "UPDATE virtual_workspace_entries SET status = 1, updated_at = ?1 WHERE id = ?2", now,
          entry_id);
      !removed) {
    return removed;
  }
  if (auto removed =
          run_timestamped_update(db,
                                 "UPDATE virtual_workspace_assets SET status = 1, updated_at = ?1 "
                                 "WHERE document_entry_id = ?2 AND status = 0",
                                 now, entry_id);
      !removed) {
    return removed;
  }
  // The entry is already marked here, yet its children are still found, because the query tests
  // their own status and not their parent's.
  auto children = list_database_children(db, entry_id);
  if (!children) return fail(children.error());
  for (const auto& child : *children) {
    if (auto removed = soft_delete_database_subtree(db, child.id, now); !removed) return removed;
  }
  return {};
}

Result<WorkspaceSnapshot> trash_disk_entry(const AppState& state, const std::string& path) {
  auto canonical = canonical_path_in_workspace(state, path);
  if (!canonical) return fail(canonical.error());
  // The containment check accepts a workspace folder itself, since a folder counts as lying within
  // itself, so this second guard is needed to keep it out of the trash.
  if (auto refused = refuse_workspace_folder_itself(state, *canonical); !refused) {
    return fail(refused.error());
  }
  // This must be asked before the move: afterwards nothing is left at the path to tell a folder
  // from a file.
  const bool is_directory = is_directory_path(*canonical);
  if (auto trashed = platform::move_to_trash(*canonical); !trashed) return fail(trashed.error());
  if (auto retired = delete_subtree_provenance(state, *canonical, is_directory); !retired) {
    return fail(retired.error());
  }
  return build_workspace_tree(state);
}

Result<WorkspaceSnapshot> delete_entry(const AppState& state, const std::string& path) {
  return is_database_path(path) ? delete_database_entry(state, path)
                                : trash_disk_entry(state, path);
}

Result<std::string> resolve_path(const AppState& state, const std::string& path) {
  if (!is_database_path(path)) {
    auto canonical = canonical_path_in_workspace(state, path);
    if (!canonical) return fail(canonical.error());
    return path_to_string(*canonical);
  }
  // Roots are handled first because parse_db_entry_path accepts only the entry form and would
  // reject them as invalid.
  if (is_database_root_path(path)) {
    auto live = with_connection(state, [&](sqlite3* db) {
      return database_workspace_is_live(db, database_root_workspace_id(path));
    });
    if (!live) return fail(live.error());
    if (!*live) return fail("Database workspace not found.");
    return path;
  }
  // The entry is loaded only to prove that it is live; the result is the path as it was given.
  auto entry = parse_db_entry_path(state, path);
  if (!entry) return fail(entry.error());
  return path;
}

}  // namespace mendrel::workspace
