/*
 * Keeps the sync ledger in the database, with no state of its own in memory. The queueing
 * functions decide whether a path or workspace belongs in it, build an item and upsert it under
 * its source key, which makes it pending again. A pass loads the pending rows and later hands each
 * row's `updated_at` back with the outcome. That time serves as the row's version: queueing always
 * raises it, so an outcome for an older version does not overwrite the newer request.
 */
#include "remote/sync_queue.h"

#include <algorithm>
#include <filesystem>

#include "base/paths.h"
#include "base/uuid.h"
#include "remote/sync_flags.h"
#include "workspace/database_entries.h"

namespace mendrel::remote {
namespace {

namespace fs = std::filesystem;

// "md" in any letter case after the last dot of the file name; ".md" and ".." have none.
bool is_markdown_file_name(const std::string& path) {
  // Taking the file name first keeps dots in folder names out of it: "/a.md/readme" has no
  // extension. The extension includes its dot, so "notes.MD" gives ".MD", three characters with
  // the letters at 1 and 2.
  const std::string extension = fs::path(path).filename().extension().string();
  return extension.size() == 3 && (extension[1] == 'm' || extension[1] == 'M') &&
         (extension[2] == 'd' || extension[2] == 'D');
}

// The key uses the path exactly as given, so a document meets its existing row only when queued
// under the same spelling. The types and the pending-push state come from the struct's defaults;
// remote id and hash stay empty, which makes the upsert keep the stored ones.
RemoteSyncItem disk_document(const std::string& path, std::string relative_path,
                             std::string workspace_id) {
  RemoteSyncItem item;
  item.source_key = "filesystem:" + path;
  item.local_path = path;
  item.relative_path = std::move(relative_path);
  item.workspace_id = std::move(workspace_id);
  return item;
}

// The path resolved through the file system, or as given when that fails.
fs::path resolved_or_given(const std::string& path) {
  auto canonical = canonicalize_path(path);
  return canonical ? *canonical : fs::path(path);
}

// The order is tied to the column numbers 0 to 10 in map_sync_item_row; change both together.
constexpr const char* kItemColumns =
    "id, source_type, item_type, source_key, workspace_id, local_path, relative_path, "
    "remote_id, content_hash, sync_state, updated_at";

RemoteSyncItem map_sync_item_row(const db::Statement& row) {
  RemoteSyncItem item;
  item.id = row.text(0);
  item.source_type = row.int64(1);
  item.item_type = row.int64(2);
  item.source_key = row.text(3);
  item.workspace_id = row.optional_text(4);
  item.local_path = row.optional_text(5);
  item.relative_path = row.optional_text(6);
  item.remote_id = row.optional_text(7);
  item.content_hash = row.optional_text(8);
  item.sync_state = row.int64(9);
  item.updated_at = row.int64(10);
  return item;
}

}  // namespace

// Type, state and error are overwritten, while the COALESCE columns keep their stored value
// wherever the item has none. The item's own `id` and `updated_at` are not used: a new row gets a
// fresh id, an existing one keeps its id and created_at.
Status upsert_remote_sync_item(const AppState& state, const RemoteSyncItem& item) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  // MAX makes the time rise even when the clock stands still or runs back: with 1000 stored, a
  // clock of 1000 or 900 gives 1001, and 1500 gives 1500.
  auto statement = db::Statement::prepare(
      *connection,
      "INSERT INTO remote_sync_items (id, source_type, item_type, source_key, workspace_id, "
      "local_path, relative_path, remote_id, content_hash, sync_state, last_error, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, ?11, ?11) "
      "ON CONFLICT (source_key) DO UPDATE SET source_type = excluded.source_type, "
      "item_type = excluded.item_type, sync_state = excluded.sync_state, "
      "workspace_id = COALESCE(excluded.workspace_id, workspace_id), "
      "local_path = COALESCE(excluded.local_path, local_path), "
      "relative_path = COALESCE(excluded.relative_path, relative_path), "
      "remote_id = COALESCE(excluded.remote_id, remote_id), "
      "content_hash = COALESCE(excluded.content_hash, content_hash), last_error = NULL, "
      "updated_at = MAX(excluded.updated_at, updated_at + 1)");
  if (!statement) return fail(statement.error());
  statement->bind(1, new_uuid())
      .bind(2, item.source_type)
      .bind(3, item.item_type)
      .bind(4, item.source_key)
      .bind(5, item.workspace_id)
      .bind(6, item.local_path)
      .bind(7, item.relative_path)
      .bind(8, item.remote_id)
      .bind(9, item.content_hash)
      .bind(10, item.sync_state)
      .bind(11, *now);
  return statement->run();
}

Status queue_local_markdown_sync(const AppState& state,
                                 const workspace::MarkdownDocument& document) {
  const std::string& path = document.path;
  // What does not qualify is no error: the call succeeds and queues nothing.
  if (workspace::is_database_path(path) || !is_markdown_file_name(path)) return {};
  if (document.workspace_folder_id.empty()) return {};
  return upsert_remote_sync_item(
      state, disk_document(path, document.relative_path, document.workspace_folder_id));
}

Status queue_local_path_sync(const AppState& state, const std::string& path) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement = db::Statement::prepare(
      *connection, "SELECT id, folder_path FROM workspace_folders WHERE status = 0");
  if (!statement) return fail(statement.error());
  // File and folders are both resolved before they are compared, so a symbolic link in either path
  // does not hide that the folder holds the file.
  const fs::path resolved = resolved_or_given(path);
  struct Holder {
    std::string id;
    fs::path folder;
  };
  std::vector<Holder> holders;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    fs::path folder = resolved_or_given(statement->text(1));
    if (relative_path_in_folder(folder, resolved)) holders.push_back({statement->text(0), folder});
  }
  // The holders all contain the same file, so they nest and the longest path is the innermost: for
  // "/n/work/a.md", "/n/work" comes before "/n" and the relative path becomes "a.md". Rows that
  // resolve to the same folder keep the query's order.
  std::stable_sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) {
    return a.folder.native().size() > b.folder.native().size();
  });
  if (holders.empty()) return {};
  auto relative = relative_path_in_folder(holders.front().folder, resolved);
  if (!relative) return fail(relative.error());
  // The given path decides here, not the resolved one: a link "a.md" to "a.txt" counts as
  // Markdown. The key and local path also keep the given spelling; only the relative path comes
  // from the resolved one.
  if (!is_markdown_file_name(path)) return {};
  return upsert_remote_sync_item(state,
                                 disk_document(path, *relative, std::move(holders.front().id)));
}

Status queue_database_workspace_sync(const AppState& state,
                                     const std::optional<std::string>& workspace_id) {
  auto flags = load_remote_sync_flags(state);
  if (!flags) return fail(flags.error());
  if (!flags->sync_database_workspaces) return {};
  RemoteSyncItem item;
  item.source_type = kDatabaseSource;
  item.item_type = kWorkspaceItem;
  // Workspace "w1" gets "database-workspace:w1"; without an id the item stands for all workspaces
  // and its workspace_id stays empty.
  item.source_key = "database-workspace:" + workspace_id.value_or("all");
  item.workspace_id = workspace_id;
  return upsert_remote_sync_item(state, item);
}

Result<std::optional<std::int64_t>> update_sync_item_state(
    const AppState& state, const std::string& source_key, std::int64_t sync_state,
    const std::optional<std::string>& content_hash, const std::optional<std::string>& error,
    std::optional<std::int64_t> expected_updated_at) {
  // Stays empty for outcomes other than synced, and the update then writes NULL to last_synced_at.
  std::optional<std::int64_t> synced_at;
  if (sync_state == kSynced) {
    auto now = now_millis();
    if (!now) return fail(now.error());
    synced_at = *now;
  }
  auto now = now_millis();
  if (!now) return fail(now.error());
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  // With ?7 NULL the time check drops out and the key alone selects the row. The error is replaced
  // outright, so passing none clears it.
  auto statement = db::Statement::prepare(
      *connection,
      "UPDATE remote_sync_items SET sync_state = ?1, content_hash = COALESCE(?2, content_hash), "
      "last_error = ?3, last_synced_at = ?4, updated_at = ?5 "
      "WHERE source_key = ?6 AND (?7 IS NULL OR updated_at = ?7)");
  if (!statement) return fail(statement.error());
  statement->bind(1, sync_state)
      .bind(2, content_hash)
      .bind(3, error)
      .bind(4, synced_at)
      .bind(5, *now)
      .bind(6, source_key)
      .bind(7, expected_updated_at);
  if (auto ran = statement->run(); !ran) return fail(ran.error());
  // sqlite3_changes reports on the connection's latest write, so it must be read before another
  // one runs.
  if (sqlite3_changes(*connection) > 0) return std::optional<std::int64_t>(*now);
  // Example: the pass read time 500 and a save raised it to 800, so the update matched nothing. A
  // synced outcome with a hash goes on to store that hash, leaving state and 800 alone; a failed
  // one writes nothing.
  if (sync_state != kSynced || !content_hash || !expected_updated_at) return std::nullopt;
  // Queued again while the pass pushed: what the remote side now holds is recorded,
  // the row stays pending.
  auto pushed = db::Statement::prepare(
      *connection, "UPDATE remote_sync_items SET content_hash = ?1 WHERE source_key = ?2");
  if (!pushed) return fail(pushed.error());
  pushed->bind(1, *content_hash).bind(2, source_key);
  if (auto ran = pushed->run(); !ran) return fail(ran.error());
  return std::nullopt;
}

Result<std::vector<RemoteSyncItem>> load_pending_sync_items(
    const AppState& state, const std::optional<std::vector<std::string>>& keys) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  std::string sql = std::string("SELECT ") + kItemColumns +
                    " FROM remote_sync_items WHERE sync_state IN (1, 2, 4)";
  if (keys) {
    // NULL matches no key, so an empty list selects no rows, while absent `keys` sets no filter.
    // Two keys give "IN (NULL, ?1, ?2)".
    sql += " AND source_key IN (NULL";
    for (std::size_t i = 0; i < keys->size(); ++i) sql += ", ?" + std::to_string(i + 1);
    sql += ")";
  }
  sql += " ORDER BY updated_at ASC";
  auto statement = db::Statement::prepare(*connection, sql);
  if (!statement) return fail(statement.error());
  if (keys) {
    for (std::size_t i = 0; i < keys->size(); ++i) {
      // Parameters count from 1, so key 0 fills ?1, matching the numbers written into the text
      // above.
      statement->bind(static_cast<int>(i + 1), (*keys)[i]);
    }
  }
  std::vector<RemoteSyncItem> items;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return items;
    items.push_back(map_sync_item_row(*statement));
  }
}

Result<SyncStateCounts> count_sync_items_by_state(const AppState& state) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement = db::Statement::prepare(
      *connection, "SELECT sync_state, COUNT(*) FROM remote_sync_items GROUP BY sync_state");
  if (!statement) return fail(statement.error());
  // A state without rows yields no group, so its count stays at the initial 0.
  SyncStateCounts counts;
  while (true) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return counts;
    const std::int64_t count = statement->int64(1);
    switch (statement->int64(0)) {
      case kSynced:
        counts.synced = count;
        break;
      case kPendingPush:
        counts.pending_push = count;
        break;
      case kPendingPull:
        counts.pending_pull = count;
        break;
      case kConflict:
        counts.conflict = count;
        break;
      case kFailed:
        counts.failed = count;
        break;
      // Rows with an unknown code are left out of the counts.
      default:
        break;
    }
  }
}

}  // namespace mendrel::remote
