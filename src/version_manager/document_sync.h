// Bringing one saved document into the version history: its copy in the shadow
// tree, its managed-file row and its folder's manifest.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "database/database.h"

namespace mendrel::version_manager {

// {"shadowPath", "synced": true} for a Markdown file on disk inside a live
// workspace folder; {"reason": "Only local filesystem markdown files are
// managed.", "synced": false} for any other path. Failures after the checks
// are errors.
Result<nlohmann::json> version_manager_sync_markdown_file(const AppState& state,
                                                          const std::string& file_path);

}  // namespace mendrel::version_manager
