// The version status the page reads at start, when the settings open and after
// saves: the GitHub binding, the repository, the pending changes and the configs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "database/database.h"
#include "version_manager/changes.h"
#include "version_manager/workspace_configs.h"

namespace mendrel::version_manager {

struct VersionRepositoryRecord {
  std::string owner;
  std::string repo_name;
  std::string remote_url;
  std::string local_path;
  std::string html_url;
  bool is_private = true;  // a repository that is not private is never kept

  static constexpr auto json_fields() {
    using R = VersionRepositoryRecord;
    return json::record("VersionRepository", json::required("htmlUrl", &R::html_url),
                        json::required("localPath", &R::local_path),
                        json::required("name", &R::repo_name), json::required("owner", &R::owner),
                        json::required("private", &R::is_private),
                        json::required("remoteUrl", &R::remote_url));
  }
};

// The live GitHub row of "mendrel-version-manager" updated last, or none; a
// row without a page address gets the repository's page on GitHub.
Result<std::optional<VersionRepositoryRecord>> load_version_repository(sqlite3* db);

struct VersionStatus {
  std::vector<ManagedChange> changes;
  json::Json github;  // the binding status
  std::int64_t managed_file_count = 0;
  std::uint64_t pending_change_count = 0;
  std::optional<VersionRepositoryRecord> repository;
  bool shadow_repository_ready = false;
  std::vector<VersionWorkspaceConfig> workspace_configs;

  static constexpr auto json_fields() {
    using R = VersionStatus;
    return json::record("VersionStatus", json::required("changes", &R::changes),
                        json::required("github", &R::github),
                        json::required("managedFileCount", &R::managed_file_count),
                        json::required("pendingChangeCount", &R::pending_change_count),
                        json::nullable("repository", &R::repository),
                        json::required("shadowRepositoryReady", &R::shadow_repository_ready),
                        json::required("workspaceConfigs", &R::workspace_configs));
  }
};

// After one config sync.
Result<VersionStatus> version_manager_get_status(const AppState& state);

}  // namespace mendrel::version_manager
