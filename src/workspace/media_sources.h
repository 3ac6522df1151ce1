// The bytes of stored media, read slice by slice: a file on disk through one
// open descriptor, or a media row of the database through SQLite's incremental
// blob reader. A seek in a large video reads only the range it asks for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/byte_source.h"
#include "base/unique_fd.h"
#include "database/database.h"

namespace mendrel::workspace {

using base::UniqueFd;

// The path an open descriptor really has now, every link resolved.
Result<std::filesystem::path> opened_path(int fd);

// A folder opened for creating files in it, known to lie inside the workspace.
struct OpenFolder {
  UniqueFd fd;
  std::filesystem::path path;  // where it really is
};
// "Asset path is outside the current workspace." when the folder, links
// followed, lies outside every live workspace folder.
Result<OpenFolder> open_folder_in_workspace(const AppState& state,
                                            const std::filesystem::path& folder);

// Opens a regular file. `still_allowed` is asked with the path the opened file
// really has, so a link swapped in after the path was checked cannot redirect it.
Result<std::shared_ptr<base::ByteSource>> open_file_source(
    const std::filesystem::path& path,
    const std::function<Result<bool>(const std::filesystem::path&)>& still_allowed);

// The binary_content of one virtual_workspace_assets row, on a connection of its own.
Result<std::shared_ptr<base::ByteSource>> open_database_asset_source(const AppState& state,
                                                                         std::int64_t row_id);

}  // namespace mendrel::workspace
