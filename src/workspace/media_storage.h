// Storing a medium for a Markdown document: a new file in "{stem}.assets"
// beside a disk document, or a media row of a database document. Every store
// answers the asset record through which the editor links the medium.
#pragma once

#include <string>

#include "workspace/media_resolution.h"

namespace mendrel::workspace {

// A medium sent by the page: {fileName, mimeType, data: [0..255, ...]}. A name or
// type that is absent or no string reads as the default.
struct AssetPayload {
  std::string file_name = "asset";
  std::string mime_type = "application/octet-stream";
  std::string bytes;
};
// "Invalid asset payload." unless `data` is a list of integers from 0 to 255. Read
// from the value itself: a tree of nodes would take tens of bytes per byte sent.
Status read_page_value(const nlohmann::json& payload, AssetPayload& out);

Result<AssetRecord> save_asset(const AppState& state, const std::string& document_path,
                               const AssetPayload& payload);

// A local image, sound or video file given by path or file URL.
Result<AssetRecord> import_asset_from_path(const AppState& state, const std::string& document_path,
                                           const std::string& source_path);

Result<AssetRecord> save_disk_asset(const AppState& state, const std::string& document_path,
                                    const std::string& mime_type, const std::string& file_name,
                                    const std::string& bytes);
Result<AssetRecord> save_database_asset(const AppState& state, const std::string& document_path,
                                        const std::string& mime_type, const std::string& file_name,
                                        const std::string& bytes);

}  // namespace mendrel::workspace
