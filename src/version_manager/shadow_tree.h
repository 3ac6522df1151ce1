// The shadow repository: "repo" in the version-manager folder, a plain tree laid
// out as the version repository is, with one copy per managed document under
// "workspaces/{prefix}/files/" and one "workspaces/{prefix}/manifest.json" per
// workspace folder. Repository paths are "/"-separated paths inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.h"

namespace mendrel::version_manager {

std::filesystem::path shadow_repository_root(const AppState& state);

// Whether a repository path may become a file path: relative, and every piece
// non-empty, neither "." nor "..", without a backslash or ":". Anything else
// could leave the tree, or could not be checked out where the repository goes.
bool is_safe_repository_path(std::string_view repository_path);
// The text of the refusal of a path that is not safe.
std::string unsafe_repository_path_error(std::string_view path);

// The file of a repository path in the shadow tree; none for an unsafe path.
std::optional<std::filesystem::path> shadow_repository_dir(const AppState& state,
                                                           std::string_view repository_path);

// "workspaces/{prefix}/files/{relative path}" and "workspaces/{prefix}/manifest.json".
std::string shadow_file_path(std::string_view shadow_prefix, std::string_view relative_path);
std::string manifest_repository_path(std::string_view shadow_prefix);

Status ensure_shadow_repository(const AppState& state);

// Writes the bytes to the repository path through a temporary file renamed into
// place, creating the folders it needs.
Status write_shadow_file(const AppState& state, std::string_view repository_path,
                         std::string_view content);

// Moves a copy to a new repository path. When both exist, the one whose hash is
// `kept_hash` stays (the row's last synced content), else the one at the target.
// Nothing at the old path, or an unsafe path, is no move.
Status move_shadow_file(const AppState& state, std::string_view old_path, std::string_view new_path,
                        const std::optional<std::string>& kept_hash = std::nullopt);

// SHA-256 of a file's bytes, or the I/O error's text.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

}  // namespace mendrel::version_manager
