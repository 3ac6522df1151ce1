// The eight remote-sync switches (`remote_sync_configs`) and the two commands
// that read and save them. Every switch is on while no row is stored.
#pragma once

#include <cstdint>

#include "base/json_record.h"
#include "database/database.h"

namespace mendrel::remote {

using json::Json;

struct RemoteSyncFlags {
  bool auto_sync_enabled = true;
  std::int64_t conflict_policy = 1;  // always 1
  bool pull_on_startup = true;
  bool push_on_save = true;
  bool sync_assets = true;
  bool sync_database_workspaces = true;  // always on
  bool sync_deletes = true;
  bool sync_local_opened_markdown = true;
  bool sync_provenance = true;

  static constexpr auto json_fields() {
    using R = RemoteSyncFlags;
    return json::record("RemoteSyncFlags", json::required("autoSyncEnabled", &R::auto_sync_enabled),
                        json::required("conflictPolicy", &R::conflict_policy),
                        json::required("pullOnStartup", &R::pull_on_startup),
                        json::required("pushOnSave", &R::push_on_save),
                        json::required("syncAssets", &R::sync_assets),
                        json::required("syncDatabaseWorkspaces", &R::sync_database_workspaces),
                        json::required("syncDeletes", &R::sync_deletes),
                        json::required("syncLocalOpenedMarkdown", &R::sync_local_opened_markdown),
                        json::required("syncProvenance", &R::sync_provenance));
  }
};

// The switches the page sends: one is turned off only by the JSON value false under
// its key; the fixed ones stay as they are. Never fails.
Status read_page_value(const Json& config, RemoteSyncFlags& out);

// The stored switches; the page reads them as they are.
Result<RemoteSyncFlags> load_remote_sync_flags(const AppState& state);
// Stores the switches the page may turn off (the fixed ones are stored as they are fixed).
Result<RemoteSyncFlags> settings_save_remote_sync_config(const AppState& state,
                                                         const RemoteSyncFlags& flags);

}  // namespace mendrel::remote
