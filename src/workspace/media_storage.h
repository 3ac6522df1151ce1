// Storing a medium for a Markdown document: a new file in "{stem}.assets"
// beside a disk document, or a media row of a database document. Every store
// answers the asset record through which the editor links the medium.
#pragma once

#include <string>

#include "workspace/media_resolution.h"

namespace mendrel::workspace {

// Bytes sent by the page: payload {fileName, mimeType, data: [0..255, ...]}.
Result<AssetRecord> save_asset(const AppState& state, const std::string& document_path,
                               const nlohmann::json& payload);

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
