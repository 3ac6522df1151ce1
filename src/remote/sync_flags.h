// The eight remote-sync switches (`remote_sync_configs`) and the two commands
// that read and save them. Every switch is on while no row is stored.
#pragma once

#include "base/json_reader.h"
#include "database/database.h"

namespace mendrel::remote {

using json::Json;

struct RemoteSyncFlags {
  bool auto_sync_enabled = true;
  bool pull_on_startup = true;
  bool push_on_save = true;
  bool sync_assets = true;
  bool sync_database_workspaces = true;  // always on
  bool sync_deletes = true;
  bool sync_local_opened_markdown = true;
  bool sync_provenance = true;
};

Result<RemoteSyncFlags> load_remote_sync_flags(const AppState& state);

// The switches by their camelCase names, with `conflictPolicy` 1.
Result<Json> settings_get_remote_sync_config(const AppState& state);
// A switch is turned off only by the JSON value false under its key.
Result<Json> settings_save_remote_sync_config(const AppState& state, const Json& config);

}  // namespace mendrel::remote
