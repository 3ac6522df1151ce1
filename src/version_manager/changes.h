// What a commit would contain: the shadow tree's managed copies and manifests
// against the committed state, as added, modified and deleted repository paths.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"

namespace mendrel::version_manager {

// A file a commit could touch. `file_path` and `workspace_folder_id` are empty
// for a manifest and for a path known only from the committed state.
struct ChangeCandidate {
  std::string file_path;
  std::string relative_path;
  std::string shadow_path;
  std::string workspace_folder_id;
};

struct ManagedChange {
  ChangeCandidate file;
  std::string kind;  // "added", "modified" or "deleted"
};

// The candidate of a path known only from the committed state: its relative
// path is what follows the first "/files/" after "workspaces/", else "manifest.json".
ChangeCandidate parse_shadow_path(std::string_view repository_path);

// The managed files, each live config's manifest and the committed paths, in
// ascending repository path; paths that may not become file paths are left out.
Result<std::vector<ChangeCandidate>> collect_change_candidates(const AppState& state);

// Syncs the configs, then lists the changes (none while the shadow tree is missing).
Result<std::vector<ManagedChange>> list_managed_changes(const AppState& state);
// The same without the config sync, for callers that just ran it.
Result<std::vector<ManagedChange>> list_changes_of_synced_configs(const AppState& state);

// The committed state after a push: the hash of every candidate's copy present
// in the shadow tree.
Result<std::map<std::string, std::string>> compute_committed_files(const AppState& state);

// The message trimmed, or "Update Mendrel markdown versions" when blank.
std::string commit_message_or_default(std::string_view message);

nlohmann::json managed_change_to_json(const ManagedChange& change);

}  // namespace mendrel::version_manager
