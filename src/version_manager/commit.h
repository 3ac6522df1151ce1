// Committing the pending changes to the version repository through GitHub's Git
// Data API (blobs, a tree, a commit, the branch "main"), without a local git.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "database/database.h"
#include "version_manager/changes.h"
#include "version_manager/status.h"

namespace mendrel::version_manager {

struct PushedCommit {
  std::string sha;
  // The content hash of every blob uploaded, by repository path.
  std::map<std::string, std::string> uploaded;
};

// One commit on "main" holding every change: n blobs and up to five more requests.
Result<PushedCommit> push_version_commit(const AppState& state, const std::string& token,
                                         const VersionRepositoryRecord& repository,
                                         const std::vector<ManagedChange>& changes,
                                         const std::string& message);

// {commitOid, pushed: true, status}, or {pushed: false, status} with nothing to commit.
Result<nlohmann::json> version_manager_commit_and_push(const AppState& state,
                                                       const std::string& message);

}  // namespace mendrel::version_manager
