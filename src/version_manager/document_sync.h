// Bringing one saved document into the version history: its copy in the shadow
// tree, its managed-file row and its folder's manifest.
#pragma once

#include <optional>
#include <string>

#include "base/json_record.h"
#include "database/database.h"

namespace mendrel::version_manager {

// Either `shadow_path` with `synced`, or the `reason` nothing was synced.
struct DocumentSyncOutcome {
  std::optional<std::string> reason;
  std::optional<std::string> shadow_path;
  bool synced = false;

  static constexpr auto json_fields() {
    using R = DocumentSyncOutcome;
    return json::record("DocumentSyncOutcome", json::optional("reason", &R::reason),
                        json::optional("shadowPath", &R::shadow_path),
                        json::required("synced", &R::synced));
  }
};

// Synced: a Markdown file on disk inside a live workspace folder. Any other path
// gets the reason "Only local filesystem markdown files are managed.". Failures
// after the checks are errors.
Result<DocumentSyncOutcome> version_manager_sync_markdown_file(const AppState& state,
                                                               const std::string& file_path);

}  // namespace mendrel::version_manager
