// The store of AI-provenance snapshots, one row per document key:
// "filesystem:{workspaceFolderId}:{relativePath}" for a disk document,
// "database:{entryId}" for a database document. Rows are marked removed, never
// deleted, and a later save of the same key revives the same row.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workspace/containment.h"

namespace mendrel::workspace {

using Json = json::Json;

inline constexpr std::int64_t kFilesystemDocument = 1;
inline constexpr std::int64_t kDatabaseDocument = 2;

// The fields of one snapshot row that follow a document around.
struct ProvenanceRow {
  std::string document_key;
  std::string document_path;
  std::string workspace_folder_id;
  std::string markdown_hash;
  std::string snapshot_json;
};

// A stored snapshot as the page reads and sends it.
struct ProvenanceSnapshot {
  std::string document_key;
  std::string document_path;
  std::string markdown_hash;
  std::string snapshot_json;
  std::string workspace_folder_id;
  std::string workspace_type;  // "filesystem" or "database"

  static constexpr auto json_fields() {
    using R = ProvenanceSnapshot;
    return json::record("ProvenanceSnapshot", json::required("documentKey", &R::document_key),
                        json::required("documentPath", &R::document_path),
                        json::required("markdownHash", &R::markdown_hash),
                        json::required("snapshotJson", &R::snapshot_json),
                        json::required("workspaceFolderId", &R::workspace_folder_id),
                        json::required("workspaceType", &R::workspace_type));
  }
};

// The snapshot the page sends, read loosely: a member that is absent or no string
// reads as empty (and is refused by the save). Never fails.
Status read_page_value(const Json& snapshot, ProvenanceSnapshot& out);

// The live snapshot of a key, or none.
Result<std::optional<ProvenanceSnapshot>> workspace_read_provenance(
    const AppState& state, const std::string& document_key);
// Checks and stores a snapshot; answers the normalised record.
Result<ProvenanceSnapshot> save_provenance_snapshot(const AppState& state,
                                                    const ProvenanceSnapshot& snapshot);
// Marks the live snapshot of a key removed; a key without one succeeds.
Status delete_provenance_snapshot(const AppState& state, const std::string& document_key);

struct DocumentKey {
  std::string key;
  std::string workspace_folder_id;
};
// The key of a disk path by its first containing folder; none outside the workspace.
std::optional<DocumentKey> provenance_key_for_path(const std::vector<WorkspaceFolderRow>& folders,
                                                   const std::filesystem::path& path);

// Inserts the row of a key, or revives and overwrites the row that holds it.
Status upsert_provenance(sqlite3* db, const ProvenanceRow& row, std::int64_t workspace_type,
                         std::int64_t now);

}  // namespace mendrel::workspace
