/*
 * Keeps stored snapshots in step with documents that are copied, moved or deleted. The disk
 * operations read the live rows of a path, then give them new keys and paths or a removed status
 * inside one transaction, with the folder list and time stamp supplied by a shared helper. Old
 * paths are handled as stored text, so a moved or deleted source may already be gone from disk.
 * The two database operations run on the connection they are given and open no transaction
 * themselves, so grouping them with other writes is left to the caller.
 */
#include "workspace/provenance_moves.h"

#include "base/paths.h"
#include "base/uuid.h"
#include "workspace/database_entries.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {

// The row's path moved from below `source` to below `target`.
Result<std::filesystem::path> moved_path(const std::string& document_path,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& target) {
  // With source "/w/a" and target "/w/b", the row "/w/a/x.md" gives "x.md" and so "/w/b/x.md". The
  // row of the source itself gives an empty relative path, which is not joined, because joining an
  // empty path would leave a trailing slash on the target.
  auto relative = relative_path_in_folder(source, document_path);
  if (!relative) return fail(prefix_error_text());
  return relative->empty() ? target : target / *relative;
}

Status run_statement(sqlite3* db, std::string_view sql,
                     const std::function<void(db::Statement&)>& bind) {
  auto statement = db::Statement::prepare(db, sql);
  if (!statement) return fail(statement.error());
  bind(*statement);
  return statement->run();
}

// Runs `body` with the folder list and one time stamp, in one transaction.
Status with_folders_in_transaction(
    const AppState& state,
    const std::function<Status(sqlite3*, const std::vector<WorkspaceFolderRow>&, std::int64_t)>&
        body) {
  // The folders are read on the transaction's own connection, so keys are built from the same
  // state the writes go into. The single time stamp gives the rows changed together an equal
  // updated_at.
  return in_transaction(state, [&](sqlite3* db) -> Status {
    auto folders = list_workspace_folders(db);
    if (!folders) return fail(folders.error());
    auto now = now_millis();
    if (!now) return fail(now.error());
    return body(db, *folders, *now);
  });
}

}  // namespace

std::string prefix_error_text() {
  return "prefix not found";
}

Result<std::vector<ProvenanceRow>> find_path_provenance(sqlite3* db,
                                                        const std::filesystem::path& path,
                                                        bool include_under) {
  const std::string text = path_to_string(path);
  // The slash added to ?2 keeps siblings out: for "/w/a" it is "/w/a/", which matches "/w/a/x.md"
  // but not "/w/ab.md". Comparing with substr instead of LIKE leaves "%" and "_" in file names
  // without special meaning.
  auto statement = db::Statement::prepare(
      db,
      "SELECT document_key, document_path, workspace_folder_id, markdown_hash, snapshot_json "
      "FROM document_provenance_snapshots WHERE workspace_type = 1 AND status = 0 AND "
      "(document_path = ?1 OR (?3 AND substr(document_path, 1, length(?2)) = ?2))");
  if (!statement) return fail(statement.error());
  statement->bind(1, text).bind(2, text + "/").bind(3, include_under ? 1 : 0);
  // Rows are gathered in memory before the callers write, so their updates cannot disturb a select
  // still running on the same table.
  std::vector<ProvenanceRow> rows;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return rows;
    rows.push_back({statement->text(0), statement->text(1), statement->text(2), statement->text(3),
                    statement->text(4)});
    // A lookup for a single file ends at its first row, so it returns one row at most.
    if (!include_under) return rows;
  }
}

Status copy_file_provenance(const AppState& state, const std::filesystem::path& source,
                            const std::filesystem::path& target) {
  // The target decides whether rows below the path are included, so it must exist on disk before
  // this runs.
  const bool include_under = is_directory_path(target);
  return with_folders_in_transaction(
      state, [&](sqlite3* db, const auto& folders, std::int64_t now) -> Status {
        auto rows = find_path_provenance(db, source, include_under);
        if (!rows) return fail(rows.error());
        for (const auto& row : *rows) {
          auto new_path = moved_path(row.document_path, source, target);
          if (!new_path) return fail(new_path.error());
          auto key = provenance_key_for_path(folders, *new_path);
          // A target outside the workspace has no key; that document is skipped and the rest are
          // still copied.
          if (!key) continue;
          ProvenanceRow copy{key->key, path_to_string(*new_path), key->workspace_folder_id,
                             row.markdown_hash, row.snapshot_json};
          // The source row stays untouched. A row that already holds the target key is
          // overwritten, or revived if it was removed.
          if (auto stored = upsert_provenance(db, copy, kFilesystemDocument, now); !stored) {
            return stored;
          }
        }
        return {};
      });
}

Status move_file_provenance(const AppState& state, const std::filesystem::path& old_path,
                            const std::filesystem::path& new_path) {
  // After the move the old path can no longer tell a file from a folder, so the new one is asked.
  const bool include_under = is_directory_path(new_path);
  return with_folders_in_transaction(
      state, [&](sqlite3* db, const auto& folders, std::int64_t now) -> Status {
        auto rows = find_path_provenance(db, old_path, include_under);
        if (!rows) return fail(rows.error());
        for (const auto& row : *rows) {
          auto moved = moved_path(row.document_path, old_path, new_path);
          if (!moved) return fail(moved.error());
          auto key = provenance_key_for_path(folders, *moved);
          if (!key) continue;
          const std::string moved_text = path_to_string(*moved);
          // The lookup ignores status: a removed row still occupies its key, and renaming onto it
          // would leave two rows under one key.
          auto holder = db::Statement::prepare(
              db, "SELECT 1 FROM document_provenance_snapshots WHERE document_key = ?1");
          if (!holder) return fail(holder.error());
          holder->bind(1, key->key);
          auto held = holder->step();
          if (!held) return fail(held.error());
          // A free key lets the row be renamed in place. When the key is unchanged the holder is
          // this very row, and the branch below would store the snapshot in it and then mark it
          // removed.
          if (!*held || key->key == row.document_key) {
            auto renamed = run_statement(
                db,
                "UPDATE document_provenance_snapshots SET document_key = ?1, document_path = ?2, "
                "workspace_folder_id = ?3, updated_at = ?4 WHERE document_key = ?5 AND status = 0 "
                "AND workspace_type = 1",
                [&](db::Statement& s) {
                  s.bind(1, key->key).bind(2, moved_text).bind(3, key->workspace_folder_id);
                  s.bind(4, now).bind(5, row.document_key);
                });
            if (!renamed) return renamed;
            continue;
          }
          // Another row (perhaps a removed one) holds the new key: it takes the snapshot.
          ProvenanceRow handed{key->key, moved_text, key->workspace_folder_id, row.markdown_hash,
                               row.snapshot_json};
          if (auto stored = upsert_provenance(db, handed, kFilesystemDocument, now); !stored) {
            return stored;
          }
          // Moving K1 onto a removed K2 first revives K2 with K1's hash and snapshot, then sets K1
          // to status 1, so one live row remains.
          auto retired =
              run_statement(db,
                            "UPDATE document_provenance_snapshots SET status = 1, updated_at = ?1 "
                            "WHERE document_key = ?2",
                            [&](db::Statement& s) { s.bind(1, now).bind(2, row.document_key); });
          if (!retired) return retired;
        }
        return {};
      });
}

Status delete_subtree_provenance(const AppState& state, const std::filesystem::path& path,
                                 bool is_directory) {
  return with_folders_in_transaction(
      state, [&](sqlite3* db, const auto&, std::int64_t now) -> Status {
        // Rows are matched by stored path, so the caller has to say whether the deleted path was a
        // folder. A path without live rows succeeds.
        auto rows = find_path_provenance(db, path, is_directory);
        if (!rows) return fail(rows.error());
        for (const auto& row : *rows) {
          auto retired =
              run_statement(db,
                            "UPDATE document_provenance_snapshots SET status = 1, updated_at = ?1 "
                            "WHERE document_key = ?2 AND status = 0",
                            [&](db::Statement& s) { s.bind(1, now).bind(2, row.document_key); });
          if (!retired) return retired;
        }
        return {};
      });
}

Status copy_database_document_provenance(sqlite3* db, const std::string& source_id,
                                         const std::string& new_id,
                                         const std::string& workspace_id) {
  auto statement = db::Statement::prepare(
      db,
      "SELECT markdown_hash, snapshot_json FROM document_provenance_snapshots "
      "WHERE workspace_type = 2 AND document_path = ?1 AND status = 0 LIMIT 1");
  if (!statement) return fail(statement.error());
  statement->bind(1, database_entry_path(source_id));
  auto row = statement->step();
  if (!row) return fail(row.error());
  // A document without a live snapshot is duplicated without one, which is no error.
  if (!*row) return {};
  auto now = now_millis();
  if (!now) return fail(now.error());
  const std::string hash = statement->text(0);
  const std::string snapshot = statement->text(1);
  // Unlike the disk copy this is a plain insert: it expects `new_id` to have no row yet and
  // revives nothing. ?7 fills both created_at and updated_at.
  return run_statement(
      db,
      "INSERT INTO document_provenance_snapshots (id, document_key, workspace_type, document_path, "
      "workspace_folder_id, markdown_hash, snapshot_json, status, created_at, updated_at) VALUES "
      "(?1, ?2, 2, ?3, ?4, ?5, ?6, 0, ?7, ?7)",
      [&](db::Statement& s) {
        s.bind(1, new_uuid()).bind(2, "database:" + new_id).bind(3, database_entry_path(new_id));
        s.bind(4, workspace_id).bind(5, hash).bind(6, snapshot).bind(7, *now);
      });
}

Status move_database_document_provenance(sqlite3* db, const std::string& entry_id,
                                         const std::string& workspace_id) {
  // The path of a database row is built from the entry id, which does not depend on the workspace,
  // so a move changes the folder id and the time but neither key nor path. A document without a
  // live snapshot matches no row and still succeeds.
  return for_each_database_document(db, entry_id, [&](const DatabaseEntry& document) -> Status {
    auto now = now_millis();
    if (!now) return fail(now.error());
    return run_statement(
        db,
        "UPDATE document_provenance_snapshots SET workspace_folder_id = ?1, "
        "updated_at = ?2 WHERE workspace_type = 2 AND document_path = ?3 AND "
        "status = 0",
        [&](db::Statement& s) { s.bind(1, workspace_id).bind(2, *now).bind(3, document.path()); });
  });
}

}  // namespace mendrel::workspace
