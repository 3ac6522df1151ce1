// The disk folders added to the workspace, and the guards that keep every disk
// operation inside them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "database/database.h"

namespace mendrel::workspace {

// One live workspace_folders row; the snapshot lists it as {id, name, path, createdAt}.
struct WorkspaceFolderRow {
  std::string id;
  std::string name;
  std::string folder_path;  // canonical
  std::int64_t created_at = 0;

  static constexpr auto json_fields() {
    using R = WorkspaceFolderRow;
    return json::record("WorkspaceFolder", json::required("id", &R::id),
                        json::required("name", &R::name), json::required("path", &R::folder_path),
                        json::required("createdAt", &R::created_at));
  }
};

// Live folders, oldest first.
Result<std::vector<WorkspaceFolderRow>> list_workspace_folders(const AppState& state);
Result<std::vector<WorkspaceFolderRow>> list_workspace_folders(sqlite3* db);

// Whether `path` equals or lies under `folder`, component by component.
bool path_is_within(const std::filesystem::path& folder, const std::filesystem::path& path);
// Whether a live workspace folder contains the (canonical) path.
Result<bool> is_inside_workspace_folders(const AppState& state, const std::filesystem::path& path);
// The first live folder (oldest first) that contains the (canonical) path.
std::optional<WorkspaceFolderRow> containing_workspace_folder(
    const std::vector<WorkspaceFolderRow>& folders, const std::filesystem::path& path);
// Canonicalises a disk path and checks that it lies inside the workspace:
// "Path is outside the current workspace." otherwise.
Result<std::filesystem::path> canonical_path_in_workspace(const AppState& state,
                                                          const std::string& path);
// The guard of the operations that change an entry in place: a live workspace
// folder itself (canonical path) leaves the workspace only by being removed.
Status refuse_workspace_folder_itself(const AppState& state,
                                      const std::filesystem::path& canonical);
// The guard of every disk operation that puts something into a folder: the
// canonical folder, inside the workspace, and a directory.
Result<std::filesystem::path> check_disk_target_folder(const AppState& state,
                                                       const std::string& path);

}  // namespace mendrel::workspace
