// The rows the sync pass writes to the hosted project's mirror tables, by column.
// `deleted_at` is null while the local row is live.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_record.h"

namespace mendrel::remote {

// mendrel_remote_workspaces.
struct RemoteWorkspaceRow {
  // Required as a string, so a row is sent with text here even when there is nothing to hash.
  std::string content_hash;
  std::int64_t created_at = 0;
  // Set together with status 1 when a removed workspace is sent; its value is then the local
  // `updated_at`.
  std::optional<std::int64_t> deleted_at;
  std::string id;
  std::string name;
  // Not optional, unlike the same column of RemoteDocumentRow: a missing path can be sent only as
  // text, not as null.
  std::string relative_path;
  std::string source_key;
  std::int64_t source_type = 0;
  std::int64_t status = 0;
  std::int64_t sync_version = 0;
  std::int64_t updated_at = 0;

  // Pairs column names with members for the JSON conversion. A new column needs both a field and
  // an entry here, and the name has to match the table's column exactly.
  static constexpr auto json_fields() {
    using R = RemoteWorkspaceRow;
    return json::record(
        "RemoteWorkspaceRow", json::required("content_hash", &R::content_hash),
        json::required("created_at", &R::created_at), json::nullable("deleted_at", &R::deleted_at),
        json::required("id", &R::id), json::required("name", &R::name),
        json::required("relative_path", &R::relative_path),
        json::required("source_key", &R::source_key),
        json::required("source_type", &R::source_type), json::required("status", &R::status),
        json::required("sync_version", &R::sync_version),
        json::required("updated_at", &R::updated_at));
  }
};

// mendrel_remote_documents.
struct RemoteDocumentRow {
  // The disk push fills this struct with designated initializers, which C++ accepts only in
  // declaration order; moving a field means moving it there too.
  std::string content;
  // For disk documents this is the SHA-256 hex of `content`. The pull compares it with the local
  // file's hash, so it has to be computed over the same bytes.
  std::string content_hash;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> deleted_at;
  std::int64_t entry_type = 0;
  std::string id;
  std::string name;
  // Null for disk documents; a database entry can name a parent.
  std::optional<std::string> parent_id;
  std::optional<std::string> relative_path;
  // Taken from the queue item for disk documents and repeated in the deletion mark, so both writes
  // name the same source.
  std::string source_key;
  std::int64_t source_type = 0;
  std::int64_t status = 0;
  // The disk push sets this and `updated_at` from one clock reading in milliseconds.
  std::int64_t sync_version = 0;
  std::int64_t updated_at = 0;
  std::string workspace_id;

  // The optional members are declared nullable and the rest required; changing a member to or from
  // optional means changing its entry as well.
  static constexpr auto json_fields() {
    using R = RemoteDocumentRow;
    return json::record(
        "RemoteDocumentRow", json::required("content", &R::content),
        json::required("content_hash", &R::content_hash),
        json::required("created_at", &R::created_at), json::nullable("deleted_at", &R::deleted_at),
        json::required("entry_type", &R::entry_type), json::required("id", &R::id),
        json::required("name", &R::name), json::nullable("parent_id", &R::parent_id),
        json::nullable("relative_path", &R::relative_path),
        json::required("source_key", &R::source_key),
        json::required("source_type", &R::source_type), json::required("status", &R::status),
        json::required("sync_version", &R::sync_version),
        json::required("updated_at", &R::updated_at),
        json::required("workspace_id", &R::workspace_id));
  }
};

// The columns a deletion changes on an existing row of mendrel_remote_documents.
struct RemoteDeletionMark {
  // Not optional here, since a mark exists only for a deletion and has to carry its time.
  std::int64_t deleted_at = 0;
  // Equals the id the update is addressed to, so the row keeps its identity.
  std::string id;
  std::string source_key;
  std::int64_t source_type = 0;
  // Defaults to 1, removed, where the full rows default to 0, live.
  std::int64_t status = 1;
  std::int64_t updated_at = 0;

  // Lists just the changed columns; name, content and hash are not among them, so the update does
  // not send values for those.
  static constexpr auto json_fields() {
    using R = RemoteDeletionMark;
    return json::record("RemoteDeletionMark", json::required("deleted_at", &R::deleted_at),
                        json::required("id", &R::id), json::required("source_key", &R::source_key),
                        json::required("source_type", &R::source_type),
                        json::required("status", &R::status),
                        json::required("updated_at", &R::updated_at));
  }
};

// mendrel_remote_assets.
struct RemoteAssetRow {
  // The link joined to the document's folder, not the resolved path.
  std::string asset_path;
  std::int64_t byte_size = 0;
  // Hash of the file's bytes, where the document row hashes its text.
  std::string content_hash;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> deleted_at;
  // The remote id of the linking document, which need not equal the local item id.
  std::string document_id;
  std::string file_name;
  // A hash of the document's source key and the asset path, so pushing the same link again gives
  // the same id, and two documents linking to one file give two.
  std::string id;
  std::string mime_type;
  std::string relative_path;
  std::string source_key;
  std::int64_t source_type = 0;
  std::int64_t status = 0;
  // Has to be the path the bytes were uploaded to; the push takes both from one StorageObject.
  std::string storage_path;
  std::int64_t sync_version = 0;
  std::int64_t updated_at = 0;
  std::string workspace_id;

  static constexpr auto json_fields() {
    using R = RemoteAssetRow;
    return json::record(
        "RemoteAssetRow", json::required("asset_path", &R::asset_path),
        json::required("byte_size", &R::byte_size),
        json::required("content_hash", &R::content_hash),
        json::required("created_at", &R::created_at), json::nullable("deleted_at", &R::deleted_at),
        json::required("document_id", &R::document_id), json::required("file_name", &R::file_name),
        json::required("id", &R::id), json::required("mime_type", &R::mime_type),
        json::required("relative_path", &R::relative_path),
        json::required("source_key", &R::source_key),
        json::required("source_type", &R::source_type), json::required("status", &R::status),
        json::required("storage_path", &R::storage_path),
        json::required("sync_version", &R::sync_version),
        json::required("updated_at", &R::updated_at),
        json::required("workspace_id", &R::workspace_id));
  }
};

// mendrel_remote_document_provenance.
struct RemoteProvenanceRow {
  std::string content_hash;
  std::int64_t created_at = 0;
  // Follows the same rule as the other rows: null while live, a time once removed.
  std::optional<std::int64_t> deleted_at;
  std::string document_id;
  std::string id;
  std::string markdown_hash;
  std::string relative_path;
  // JSON kept as text: it is sent as one string value, not as a nested object.
  std::string snapshot_json;
  std::string source_key;
  std::int64_t source_type = 0;
  std::int64_t status = 0;
  std::int64_t sync_version = 0;
  std::int64_t updated_at = 0;

  // `snapshot_json` and both hashes are required, so a row is not sent with null in their place.
  static constexpr auto json_fields() {
    using R = RemoteProvenanceRow;
    return json::record(
        "RemoteProvenanceRow", json::required("content_hash", &R::content_hash),
        json::required("created_at", &R::created_at), json::nullable("deleted_at", &R::deleted_at),
        json::required("document_id", &R::document_id), json::required("id", &R::id),
        json::required("markdown_hash", &R::markdown_hash),
        json::required("relative_path", &R::relative_path),
        json::required("snapshot_json", &R::snapshot_json),
        json::required("source_key", &R::source_key),
        json::required("source_type", &R::source_type), json::required("status", &R::status),
        json::required("sync_version", &R::sync_version),
        json::required("updated_at", &R::updated_at));
  }
};

}  // namespace mendrel::remote
