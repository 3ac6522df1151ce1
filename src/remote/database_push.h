// The database workspace push: every database workspace with its entries, media and
// AI-provenance snapshots, sent as rows of the four mirror tables on every pass.
// The local database is the source of truth; nothing is read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "database/database.h"
#include "remote/mirror_rows.h"
#include "remote/rest_client.h"

namespace mendrel::remote {

struct DatabaseWorkspaceRow {
  std::string id;
  std::string name;
  std::int64_t status = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct DatabaseEntryRow {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> parent_id;
  std::int64_t entry_type = 0;
  std::string name;
  std::string content;
  std::int64_t status = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct ProvenanceSyncRow {
  std::string document_key;
  std::int64_t workspace_type = 0;
  std::string document_path;
  std::string markdown_hash;
  std::string snapshot_json;
  std::int64_t status = 0;
  std::int64_t updated_at = 0;
};

RemoteWorkspaceRow workspace_remote_row(const DatabaseWorkspaceRow& row);
RemoteDocumentRow document_remote_row(const DatabaseEntryRow& row);
RemoteProvenanceRow provenance_remote_row(const ProvenanceSyncRow& row);

// Live rows, and with `sync_deletes` the removed ones too (status 1, `deleted_at`
// their `updated_at`). The first failure ends the push; what was sent stays sent.
Status push_database_workspaces(const AppState& state, const RemoteSyncContext& context,
                                bool sync_assets, bool sync_provenance, bool sync_deletes);

}  // namespace mendrel::remote
