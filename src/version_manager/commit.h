// Committing the pending changes to the version repository through GitHub's Git
// Data API (blobs, a tree, a commit, the branch "main"), without a local git.
#pragma once

#include <map>
#include <optional>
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

// A commit pushed, or nothing to commit (no `commitOid`, `pushed` false).
struct VersionCommitOutcome {
  std::optional<std::string> commit_oid;
  bool pushed = false;
  VersionStatus status;

  static constexpr auto json_fields() {
    using R = VersionCommitOutcome;
    return json::record("VersionCommitOutcome", json::optional("commitOid", &R::commit_oid),
                        json::required("pushed", &R::pushed), json::required("status", &R::status));
  }
};

Result<VersionCommitOutcome> version_manager_commit_and_push(const AppState& state,
                                                             const std::string& message);

}  // namespace mendrel::version_manager
