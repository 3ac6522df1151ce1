// The version status the page reads at start, when the settings open and after
// saves: the GitHub binding, the repository, the pending changes and the configs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "database/database.h"

namespace mendrel::version_manager {

struct VersionRepositoryRecord {
  std::string owner;
  std::string repo_name;
  std::string remote_url;
  std::string local_path;
  std::optional<std::string> html_url;
};

// The live GitHub row of "mendrel-version-manager" updated last, or none.
Result<std::optional<VersionRepositoryRecord>> load_version_repository(sqlite3* db);

// {htmlUrl, localPath, name, owner, private: true, remoteUrl}; a missing page
// address is the repository's page on GitHub.
nlohmann::json version_repository_to_json(const VersionRepositoryRecord& repository);

// {changes, github, managedFileCount, pendingChangeCount, repository,
// shadowRepositoryReady, workspaceConfigs}, after one config sync.
Result<nlohmann::json> version_manager_get_status(const AppState& state);

}  // namespace mendrel::version_manager
