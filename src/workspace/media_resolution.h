// Resolving a document's media references: the asset URL under which the page
// loads stored media, the asset record every media operation answers, and the
// bytes behind a reference (a file beside a disk document or a media row of a
// database workspace).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "base/json_record.h"
#include "database/database.h"

namespace mendrel::workspace {

// A medium as the editor links it.
struct AssetRecord {
  std::string asset_path;  // as the document refers to it
  std::uint64_t byte_size = 0;
  bool exists = true;
  std::string file_name;
  bool is_external = false;  // a web or data URL, loaded as it is
  std::string mime_type;
  std::string url;

  bool operator==(const AssetRecord&) const = default;

  static constexpr auto json_fields() {
    using R = AssetRecord;
    return json::record(
        "AssetRecord", json::required("assetPath", &R::asset_path),
        json::required("byteSize", &R::byte_size), json::required("exists", &R::exists),
        json::required("fileName", &R::file_name), json::required("isExternal", &R::is_external),
        json::required("mimeType", &R::mime_type), json::required("url", &R::url));
  }
};

// The record of stored media, loaded through the asset URL.
AssetRecord stored_asset_record(std::string asset_path, std::uint64_t byte_size,
                                std::string file_name, std::string mime_type, std::string url);

// Forward slashes and "./" in front unless it already starts with "./" or "../".
std::string normalize_relative_asset_path(std::string_view asset_path);

// The state's asset URL prefix followed by the form-encoded pairs assetPath
// (normalised), documentPath.
std::string asset_url(const AppState& state, std::string_view document_path,
                      std::string_view asset_path);

// One live media row of a database document; its bytes are read on demand.
struct StoredAssetRow {
  std::int64_t row_id = 0;
  std::string workspace_id;
  std::string document_entry_id;
  std::string asset_path;
  std::string file_name;
  std::string mime_type;
  std::int64_t byte_size = 0;
};
Result<StoredAssetRow> read_database_asset(const AppState& state, std::string_view document_path,
                                           std::string_view asset_path);

// The asset record of a reference, or why it cannot be found.
Result<AssetRecord> resolve_asset(const AppState& state, const std::string& document_path,
                                  const std::string& asset_path);

// The bytes of stored media, read on demand, with their MIME type.
struct AssetBytes {
  std::shared_ptr<base::ByteSource> bytes;
  std::string mime_type;
};
Result<AssetBytes> read_asset_bytes(const AppState& state, const std::string& document_path,
                                    const std::string& asset_path);

}  // namespace mendrel::workspace
