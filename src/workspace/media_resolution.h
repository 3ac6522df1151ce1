// Resolving a document's media references: the asset URL under which the page
// loads stored media, the asset record every media operation answers, and the
// bytes behind a reference (a file beside a disk document or a media row of a
// database workspace).
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/byte_source.h"
#include "database/database.h"

namespace mendrel::workspace {

// {assetPath, byteSize, exists: true, fileName, isExternal: false, mimeType, url}.
nlohmann::json asset_record_json(std::string asset_path, std::uint64_t byte_size,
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
Result<nlohmann::json> resolve_asset(const AppState& state, const std::string& document_path,
                                     const std::string& asset_path);

// The bytes of stored media, read on demand, with their MIME type.
struct AssetBytes {
  std::shared_ptr<platform::ByteSource> bytes;
  std::string mime_type;
};
Result<AssetBytes> read_asset_bytes(const AppState& state, const std::string& document_path,
                                    const std::string& asset_path);

}  // namespace mendrel::workspace
