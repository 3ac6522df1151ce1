/*
 * Copies local workspaces, documents, assets and provenance snapshots from SQLite to the remote
 * tables by upsert. The pure row builders turn a local row into its remote form, with the update
 * time as sync version and a source key prefixed by kind. Workspaces, documents and provenance are
 * collected whole and sent as one list per table, while assets go one at a time because their
 * bytes are uploaded as well. The first failure ends the push, and what was already sent stays
 * sent.
 */
#include "remote/database_push.h"

#include <vector>

#include "base/sha256.h"

namespace mendrel::remote {
namespace {

using json::Json;

// Which rows a read takes: the live ones, or with deletions all of them.
std::string status_filter(bool sync_deletes) {
  // Status 0 is a live row and 1 a removed one. Without deletions a removed row is not sent at
  // all, so this push does not tell the remote side about the removal.
  return sync_deletes ? " WHERE status IN (0, 1)" : " WHERE status = 0";
}

// The queries read no deletion time, so the last update stands in for it: status 1 updated at 500
// gives 500, and status 0 gives none.
std::optional<std::int64_t> deleted_at(std::int64_t status, std::int64_t updated_at) {
  if (status == 0) return std::nullopt;
  return updated_at;
}

// Runs a query and hands each row to `visit` while the statement is open; the
// first failure, of a step or of the visit, ends it with that failure.
template <class Visit>
Status for_each_row(const AppState& state, const std::string& sql, Visit visit) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement = db::Statement::prepare(*connection, sql);
  if (!statement) return fail(statement.error());
  while (true) {
    auto step = statement->step();
    if (!step) return fail(step.error());
    if (!*step) return {};
    // Returning here drops the statement with rows still unread, so a failing visit stops the rest
    // of the query.
    if (auto visited = visit(*statement); !visited) return visited;
  }
}

// Each row read and turned into its remote row.
template <class ToRemote>
Result<std::vector<Json>> remote_rows(const AppState& state, const std::string& sql,
                                      ToRemote to_remote) {
  // Rows are gathered before any is sent, so a step that fails halfway yields a failure and no
  // partial list.
  std::vector<Json> remote;
  auto read = for_each_row(state, sql, [&](const db::Statement& row) -> Status {
    remote.push_back(Json(to_remote(row)));
    return {};
  });
  if (!read) return fail(read.error());
  return remote;
}

Result<std::vector<Json>> workspace_rows(const AppState& state, bool sync_deletes) {
  return remote_rows(state,
                     "SELECT id, name, status, created_at, updated_at FROM virtual_workspaces" +
                         status_filter(sync_deletes),
                     [](const db::Statement& row) {
                       // The row struct is filled by position: the SELECT list, these column
                       // numbers and the struct's members must stay in the same order.
                       return workspace_remote_row(DatabaseWorkspaceRow{
                           row.text(0), row.text(1), row.int64(2), row.int64(3), row.int64(4)});
                     });
}

Result<std::vector<Json>> document_rows(const AppState& state, bool sync_deletes) {
  return remote_rows(
      state,
      "SELECT id, workspace_id, parent_id, entry_type, name, content, status, created_at, "
      "updated_at FROM virtual_workspace_entries" +
          status_filter(sync_deletes),
      [](const db::Statement& row) {
        // parent_id is the one column read as optional, so an entry without a parent keeps that
        // absence in its remote row.
        return document_remote_row(DatabaseEntryRow{row.text(0), row.text(1), row.optional_text(2),
                                                    row.int64(3), row.text(4), row.text(5),
                                                    row.int64(6), row.int64(7), row.int64(8)});
      });
}

Result<std::vector<Json>> provenance_rows(const AppState& state, bool sync_deletes) {
  return remote_rows(
      state,
      "SELECT document_key, workspace_type, document_path, markdown_hash, snapshot_json, status, "
      "updated_at FROM document_provenance_snapshots" +
          status_filter(sync_deletes),
      [](const db::Statement& row) {
        return provenance_remote_row(ProvenanceSyncRow{row.text(0), row.int64(1), row.text(2),
                                                       row.text(3), row.text(4), row.int64(5),
                                                       row.int64(6)});
      });
}

// Each medium: its bytes into the bucket, then its row. A removed one sends its row only.
Status push_assets(const AppState& state, const RemoteSyncContext& context, bool sync_deletes) {
  // Unlike the other tables, rows are handled while the query runs, so the binary content of one
  // asset at a time is held here. The statement therefore stays open during the network calls.
  return for_each_row(
      state,
      "SELECT id, workspace_id, document_entry_id, asset_path, file_name, mime_type, byte_size, "
      "binary_content, status, created_at, updated_at FROM virtual_workspace_assets" +
          status_filter(sync_deletes),
      [&context](const db::Statement& asset) -> Status {
        const std::string id = asset.text(0);
        const std::string workspace_id = asset.text(1);
        const std::string file_name = asset.text(4);
        const std::string mime_type = asset.text(5);
        std::string bytes = asset.blob(7);
        const std::int64_t status = asset.int64(8);
        const std::int64_t updated_at = asset.int64(10);
        // The path is built from workspace id, asset id and a storage form of the file name. The
        // asset id keeps two files of the same name in one workspace apart.
        const StorageObject object{{"database", workspace_id, id, storage_file_name(file_name)}};
        // The row is built before the upload because the hash needs the bytes, which the upload
        // call below takes by move.
        RemoteAssetRow row{.asset_path = asset.text(3),
                           .byte_size = asset.int64(6),
                           .content_hash = base::sha256_hex(bytes),
                           .created_at = asset.int64(9),
                           .deleted_at = deleted_at(status, updated_at),
                           .document_id = asset.text(2),
                           .file_name = file_name,
                           .id = id,
                           .mime_type = mime_type,
                           .relative_path = asset.text(3),
                           .source_key = "database-asset:" + id,
                           .source_type = 2,
                           .status = status,
                           .storage_path = object.path(),
                           .sync_version = updated_at,
                           .updated_at = updated_at,
                           .workspace_id = workspace_id};
        // The upload comes first, so a live asset's row is sent only once its bytes were accepted.
        // For a removed asset the row still carries the hash and the storage path.
        if (status == 0) {
          if (auto uploaded = supabase_storage_upload(context, object, std::move(bytes), mime_type);
              !uploaded) {
            return uploaded;
          }
        }
        return supabase_rest_upsert(context, "mendrel_remote_assets", {Json(std::move(row))});
      });
}

}  // namespace

// The hash covers "id:name:updated_at", for example "w1:Notes:500", so a rename or a newer time
// changes it. A workspace has no path of its own, and relative_path stays empty.
RemoteWorkspaceRow workspace_remote_row(const DatabaseWorkspaceRow& row) {
  return {.content_hash =
              base::sha256_hex(row.id + ":" + row.name + ":" + std::to_string(row.updated_at)),
          .created_at = row.created_at,
          .deleted_at = deleted_at(row.status, row.updated_at),
          .id = row.id,
          .name = row.name,
          .relative_path = "",
          .source_key = "database-workspace:" + row.id,
          .source_type = 2,
          .status = row.status,
          .sync_version = row.updated_at,
          .updated_at = row.updated_at};
}

// The hash covers the content alone: a rename or a move to another parent leaves it unchanged, and
// such a change shows in sync_version through the update time. The entry's id serves as its
// relative path.
RemoteDocumentRow document_remote_row(const DatabaseEntryRow& row) {
  return {.content = row.content,
          .content_hash = base::sha256_hex(row.content),
          .created_at = row.created_at,
          .deleted_at = deleted_at(row.status, row.updated_at),
          .entry_type = row.entry_type,
          .id = row.id,
          .name = row.name,
          .parent_id = row.parent_id,
          .relative_path = row.id,
          .source_key = "database-entry:" + row.id,
          .source_type = 2,
          .status = row.status,
          .sync_version = row.updated_at,
          .updated_at = row.updated_at,
          .workspace_id = row.workspace_id};
}

// The id is the hash of the document key, so pushing the same document again gives the same id.
// The content hash is the stored markdown hash, not one computed here, and the source type comes
// from the row instead of the fixed 2 used for the other kinds. The query reads no creation time,
// so created_at repeats the update time and moves with it.
RemoteProvenanceRow provenance_remote_row(const ProvenanceSyncRow& row) {
  return {.content_hash = row.markdown_hash,
          .created_at = row.updated_at,
          .deleted_at = deleted_at(row.status, row.updated_at),
          .document_id = row.document_key,
          .id = base::sha256_hex(row.document_key),
          .markdown_hash = row.markdown_hash,
          .relative_path = row.document_path,
          .snapshot_json = row.snapshot_json,
          .source_key = "provenance:" + row.document_key,
          .source_type = row.workspace_type,
          .status = row.status,
          .sync_version = row.updated_at,
          .updated_at = row.updated_at};
}

Status push_database_workspaces(const AppState& state, const RemoteSyncContext& context,
                                bool sync_assets, bool sync_provenance, bool sync_deletes) {
  // Workspaces and documents are both read before the first request, so a local read error in
  // either sends nothing.
  auto workspaces = workspace_rows(state, sync_deletes);
  if (!workspaces) return fail(workspaces.error());
  auto documents = document_rows(state, sync_deletes);
  if (!documents) return fail(documents.error());
  // Workspaces go before the documents that carry their ids, and documents before the assets that
  // name both.
  if (auto sent =
          supabase_rest_upsert(context, "mendrel_remote_workspaces", std::move(*workspaces));
      !sent) {
    return sent;
  }
  if (auto sent = supabase_rest_upsert(context, "mendrel_remote_documents", std::move(*documents));
      !sent) {
    return sent;
  }
  if (sync_assets) {
    if (auto pushed = push_assets(state, context, sync_deletes); !pushed) return pushed;
  }
  if (!sync_provenance) return {};
  // Provenance is read only after the earlier uploads, so a failure here leaves workspaces,
  // documents and any assets already pushed. An empty result is still handed to the upsert.
  auto provenance = provenance_rows(state, sync_deletes);
  if (!provenance) return fail(provenance.error());
  return supabase_rest_upsert(context, "mendrel_remote_document_provenance",
                              std::move(*provenance));
}

}  // namespace mendrel::remote
