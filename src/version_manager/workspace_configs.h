// The rows of version_workspace_configs: one per workspace folder that has had a
// document synced, naming the folder's directory in the shadow tree (its prefix,
// fixed at the row's creation).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "database/database.h"
#include "workspace/containment.h"

namespace mendrel::version_manager {

struct VersionWorkspaceConfig {
  std::string workspace_folder_id;
  std::string source_root_path;
  std::string display_name;
  std::string shadow_prefix;
  std::int64_t status = 0;              // 0 live, 1 removed
  std::int64_t managed_file_count = 0;  // counted only by the listing

  static constexpr auto json_fields() {
    using R = VersionWorkspaceConfig;
    return json::record("VersionWorkspaceConfig", json::required("displayName", &R::display_name),
                        json::required("managedFileCount", &R::managed_file_count),
                        json::required("shadowPrefix", &R::shadow_prefix),
                        json::required("sourceRootPath", &R::source_root_path),
                        json::required("status", &R::status),
                        json::required("workspaceFolderId", &R::workspace_folder_id));
  }
};

// The folder's config whatever its status, or none.
Result<std::optional<VersionWorkspaceConfig>> load_version_workspace_config(
    sqlite3* db, const std::string& folder_id);

// Refreshes the folder's config from the folder (path, name, live again) or
// creates it with the first free prefix; "Unable to generate a unique Mendrel
// version directory prefix." when another folder holds all three.
Result<VersionWorkspaceConfig> upsert_version_workspace_config(
    sqlite3* db, const workspace::WorkspaceFolderRow& folder, std::int64_t now);

// The live configs of live folders with their live file counts, by display
// name and then creation. The caller syncs the configs first.
Result<std::vector<VersionWorkspaceConfig>> list_live_version_workspace_configs(sqlite3* db);

}  // namespace mendrel::version_manager
