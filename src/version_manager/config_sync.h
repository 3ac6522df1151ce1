// Keeping the configs and the copies of the shadow tree in step with the live
// workspace folders: each folder's copies at the paths its prefix gives, and its
// manifest listing its live managed files.
#pragma once

#include <string>
#include <vector>

#include "database/database.h"
#include "version_manager/managed_files.h"
#include "version_manager/workspace_configs.h"

namespace mendrel::version_manager {

// For every folder id of the live managed files, in ascending order, whose
// folder is live: refreshes its config and realigns its copies. One transaction.
Status sync_version_workspace_configs(const AppState& state);

// Moves the copies of the config's live files, `files` (from their stored paths
// or the older layout named by the folder id), to "workspaces/{prefix}/files/..."
// and records the new paths there and in `files`; the manifest moves along, unwritten.
Status realign_shadow_copies(const AppState& state, sqlite3* db,
                             const VersionWorkspaceConfig& config,
                             std::vector<ManagedFileRecord>& files);

// Writes "workspaces/{prefix}/manifest.json" for a folder with a config and live
// files. A manifest that would differ only in "updatedAt" stays as it is, so an
// unchanged folder shows no change.
Status write_workspace_manifest(const AppState& state, sqlite3* db, const std::string& folder_id);
// The same for a config and its live files, by relative path.
Status write_manifest_of(const AppState& state, const VersionWorkspaceConfig& config,
                         const std::vector<ManagedFileRecord>& files);

}  // namespace mendrel::version_manager
