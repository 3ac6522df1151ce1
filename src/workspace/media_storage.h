// Storing a medium for a Markdown document: a new file in "{stem}.assets"
// beside a disk document, or a media row of a database document. Every store
// answers the asset record through which the editor links the medium.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "database/database.h"

namespace mendrel::workspace {

// Bytes sent by the page: payload {fileName, mimeType, data: [0..255, ...]}.
Result<nlohmann::json> save_asset(const AppState& state, const std::string& document_path,
                                  const nlohmann::json& payload);

// A local image, sound or video file given by path or file URL.
Result<nlohmann::json> import_asset_from_path(const AppState& state,
                                              const std::string& document_path,
                                              const std::string& source_path);

Result<nlohmann::json> save_disk_asset(const AppState& state, const std::string& document_path,
                                       const std::string& mime_type, const std::string& file_name,
                                       const std::string& bytes);
Result<nlohmann::json> save_database_asset(const AppState& state, const std::string& document_path,
                                           const std::string& mime_type,
                                           const std::string& file_name, const std::string& bytes);

}  // namespace mendrel::workspace
