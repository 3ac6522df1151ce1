/*
 * Reads and writes the table that links each source document to its shadow copy and content hash.
 * Both listings share one SELECT and one row reader, and they, like the count, see only rows with
 * status 0. The functions work on the caller's connection and open no transaction, so the caller
 * decides what is committed together.
 */
#include "version_manager/managed_files.h"

#include "base/uuid.h"
#include "database/database.h"

namespace mendrel::version_manager {
namespace {

// The column order must match both the indexes in the row reader and the field order of the record
// it fills. The trailing space lets callers append "AND" or "ORDER BY" directly.
constexpr const char* kSelectLive =
    "SELECT workspace_folder_id, source_root_path, source_path, relative_path, shadow_path, "
    "content_hash FROM version_managed_files WHERE status = 0 ";

Result<std::vector<ManagedFileRecord>> collect_files(db::Statement& statement) {
  std::vector<ManagedFileRecord> files;
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(row.error());
    // A step without a row marks the end of the result, so an empty table gives an empty list, not
    // an error.
    if (!*row) return files;
    files.push_back({statement.text(0), statement.text(1), statement.text(2), statement.text(3),
                     statement.text(4), statement.text(5)});
  }
}

}  // namespace

// Ordered by folder and then path, so callers can group the rows while keeping a stable order
// within each folder.
Result<std::vector<ManagedFileRecord>> list_managed_files(sqlite3* db) {
  auto statement = db::Statement::prepare(
      db, std::string(kSelectLive) + "ORDER BY workspace_folder_id ASC, relative_path ASC");
  if (!statement) return fail(statement.error());
  return collect_files(*statement);
}

Result<std::vector<ManagedFileRecord>> list_folder_managed_files(sqlite3* db,
                                                                 const std::string& folder_id) {
  auto statement = db::Statement::prepare(
      db, std::string(kSelectLive) + "AND workspace_folder_id = ?1 ORDER BY relative_path ASC");
  if (!statement) return fail(statement.error());
  statement->bind(1, folder_id);
  return collect_files(*statement);
}

Result<std::int64_t> count_managed_files(sqlite3* db) {
  auto statement =
      db::Statement::prepare(db, "SELECT COUNT(*) FROM version_managed_files WHERE status = 0");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  // COUNT(*) yields exactly one row even for an empty table, so the column is read without
  // checking whether a row came.
  return statement->int64(0);
}

// Keeps one row per source path. On a conflict the new id is discarded and the row keeps its id
// and creation time, while the rest is replaced and the status returns to 0. A file first stored
// at 1000 and again at 2000 ends with created_at 1000 and updated_at 2000.
Status upsert_managed_file(sqlite3* db, const ManagedFileRecord& file, std::int64_t now) {
  auto statement = db::Statement::prepare(
      db,
      "INSERT INTO version_managed_files (id, workspace_folder_id, source_root_path, "
      "source_path, relative_path, shadow_path, content_hash, status, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?8) ON CONFLICT(source_path) DO UPDATE SET "
      "workspace_folder_id = excluded.workspace_folder_id, "
      "source_root_path = excluded.source_root_path, relative_path = excluded.relative_path, "
      "shadow_path = excluded.shadow_path, content_hash = excluded.content_hash, status = 0, "
      "updated_at = excluded.updated_at");
  if (!statement) return fail(statement.error());
  statement->bind(1, new_uuid())
      .bind(2, file.workspace_folder_id)
      .bind(3, file.source_root_path)
      .bind(4, file.source_path)
      .bind(5, file.relative_path)
      .bind(6, file.shadow_path)
      .bind(7, file.content_hash)
      .bind(8, now);
  return statement->run();
}

// Changes the location alone and leaves the content hash as recorded. A source path without a row
// is no error: the update then touches nothing and still succeeds.
Status set_managed_shadow_path(sqlite3* db, const std::string& source_path,
                               const std::string& shadow_path, std::int64_t now) {
  auto statement = db::Statement::prepare(
      db,
      "UPDATE version_managed_files SET shadow_path = ?1, updated_at = ?2 WHERE source_path = ?3");
  if (!statement) return fail(statement.error());
  statement->bind(1, shadow_path).bind(2, now).bind(3, source_path);
  return statement->run();
}

}  // namespace mendrel::version_manager
