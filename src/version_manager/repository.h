// The private version repository "mendrel-version-manager" of the bound account:
// found or created on GitHub, and recorded in `version_repositories`.
#pragma once

#include <string>
#include <string_view>

#include "database/database.h"
#include "version_manager/status.h"

namespace mendrel::version_manager {

inline constexpr std::string_view kVersionRepositoryName = "mendrel-version-manager";

// GET /repos/{login}/mendrel-version-manager, and POST /user/repos when it is
// missing; a repository that is not private is refused.
Result<VersionRepositoryRecord> ensure_github_version_repository(const AppState& state,
                                                                 const std::string& token,
                                                                 const std::string& login);

// Inserts the row, or refreshes the addresses and status of the existing one.
Status save_version_repository(const AppState& state, const VersionRepositoryRecord& repository);

// Checks the binding and its scope, ensures the repository and the shadow folder,
// records the repository and answers the version status.
Result<VersionStatus> version_manager_ensure_repository(const AppState& state);

}  // namespace mendrel::version_manager
