// The local ledger of what remote sync mirrors (`remote_sync_items`): one row per
// disk Markdown document and per database workspace, keyed by its source key.
// Commands queue; the pass records each item's outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "workspace/documents.h"

namespace mendrel::remote {

// Codes of `sync_state`.
enum SyncState : std::int64_t {
  kSynced = 0,
  kPendingPush = 1,
  kPendingPull = 2,
  kConflict = 3,
  kFailed = 4,
};

// Codes of `source_type` and `item_type`.
inline constexpr std::int64_t kDiskSource = 1;
inline constexpr std::int64_t kDatabaseSource = 2;
inline constexpr std::int64_t kWorkspaceItem = 1;
inline constexpr std::int64_t kDocumentItem = 2;

struct RemoteSyncItem {
  std::optional<std::string> id;  // none in an item being queued
  std::int64_t source_type = kDiskSource;
  std::int64_t item_type = kDocumentItem;
  std::string source_key;
  std::optional<std::string> workspace_id;
  std::optional<std::string> local_path;
  std::optional<std::string> relative_path;
  std::optional<std::string> remote_id;
  std::optional<std::string> content_hash;
  std::int64_t sync_state = kPendingPush;
  // As the pass read or last wrote it: its writes apply only while it still holds.
  std::int64_t updated_at = 0;

  bool is_disk_document() const { return source_type == kDiskSource && item_type == kDocumentItem; }
};

// Inserts the item or updates the row of its source key. A queued-again row always
// gets a later `updated_at` than it had, so a pass can tell that it was queued again.
Status upsert_remote_sync_item(const AppState& state, const RemoteSyncItem& item);

// A disk document from the Document record of a read or save: only "*.md" files
// (any letter case) of a workspace folder.
Status queue_local_markdown_sync(const AppState& state,
                                 const workspace::MarkdownDocument& document);
// A disk Markdown file by its path, in the innermost live workspace folder holding it.
Status queue_local_path_sync(const AppState& state, const std::string& path);
// One database workspace, or all of them ("database-workspace:all").
Status queue_database_workspace_sync(const AppState& state,
                                     const std::optional<std::string>& workspace_id);

// Records an item's outcome; no hash keeps the stored one. With `expected_updated_at`
// the write applies only while the row still holds that time: a row queued again
// meanwhile stays pending, and a synced outcome records just the pushed hash.
// Answers the `updated_at` written, or none when the row was queued again (or has no row).
Result<std::optional<std::int64_t>> update_sync_item_state(
    const AppState& state, const std::string& source_key, std::int64_t sync_state,
    const std::optional<std::string>& content_hash, const std::optional<std::string>& error,
    std::optional<std::int64_t> expected_updated_at = std::nullopt);

// Items in states 1, 2 and 4, oldest change first; with `keys`, only those.
Result<std::vector<RemoteSyncItem>> load_pending_sync_items(
    const AppState& state, const std::optional<std::vector<std::string>>& keys = std::nullopt);

// Row counts by state, for the status.
struct SyncStateCounts {
  std::int64_t synced = 0, pending_push = 0, pending_pull = 0, conflict = 0, failed = 0;
};
Result<SyncStateCounts> count_sync_items_by_state(const AppState& state);

}  // namespace mendrel::remote
