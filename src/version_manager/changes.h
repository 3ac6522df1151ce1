// What a commit would contain: the shadow tree's managed copies and manifests
// against the committed state, as added, modified and deleted repository paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"
#include "database/database.h"

namespace mendrel::version_manager {

// A file a commit could touch. `file_path` and `workspace_folder_id` are empty
// for a manifest and for a path known only from the committed state;
// `content_hash` is the hash recorded for a managed document's copy.
struct ChangeCandidate {
  std::string file_path;
  std::string relative_path;
  std::string shadow_path;
  std::string workspace_folder_id;
  std::string content_hash;
};

struct ManagedChange : ChangeCandidate {
  std::string kind;  // "added", "modified" or "deleted"

  static constexpr auto json_fields() {
    using R = ManagedChange;
    using Text = std::string;
    return json::record("ManagedChange", json::required<R, Text>("filePath", &R::file_path),
                        json::required("kind", &R::kind),
                        json::required<R, Text>("relativePath", &R::relative_path),
                        json::required<R, Text>("shadowPath", &R::shadow_path),
                        json::required<R, Text>("workspaceFolderId", &R::workspace_folder_id));
  }
};

// The candidate of a path known only from the committed state: its relative
// path is what follows the first "/files/" after "workspaces/", else "manifest.json".
ChangeCandidate parse_shadow_path(std::string_view repository_path);

// Syncs the configs, then lists the changes (none while the shadow tree is missing).
Result<std::vector<ManagedChange>> list_managed_changes(const AppState& state);
// The same without the config sync, for callers that just ran it.
Result<std::vector<ManagedChange>> list_changes_of_synced_configs(const AppState& state);

// The message trimmed, or "Update Mendrel markdown versions" when blank.
std::string commit_message_or_default(std::string_view message);

}  // namespace mendrel::version_manager
