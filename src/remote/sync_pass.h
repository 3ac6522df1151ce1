// The sync pass and what starts it: triggers run it on a detached thread of their
// own, the two sync commands on the calling thread. At most one pass runs in the
// process; the run state records the outcome for the status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_record.h"
#include "database/database.h"
#include "remote/rest_client.h"
#include "remote/sync_flags.h"

namespace mendrel::remote {

// The queue's counts by state and the run state.
struct RemoteSyncStatus {
  std::int64_t conflict_count = 0;
  std::int64_t failed_count = 0;
  std::string last_error;
  std::optional<std::int64_t> last_run_at;
  std::int64_t pending_pull_count = 0;
  std::int64_t pending_push_count = 0;
  bool running = false;
  std::int64_t synced_count = 0;

  static constexpr auto json_fields() {
    using R = RemoteSyncStatus;
    return json::record(
        "RemoteSyncStatus", json::required("conflictCount", &R::conflict_count),
        json::required("failedCount", &R::failed_count),
        json::required("lastError", &R::last_error), json::nullable("lastRunAt", &R::last_run_at),
        json::required("pendingPullCount", &R::pending_pull_count),
        json::required("pendingPushCount", &R::pending_push_count),
        json::required("running", &R::running), json::required("syncedCount", &R::synced_count));
  }
};

// Starts a pass on the application's worker set when the switches allow the reason ("save"
// needs pushOnSave, "startup" pullOnStartup, every reason autoSyncEnabled). Returns at once.
void spawn_remote_sync(const AppState& state, const char* reason);

// One pass unless one runs or no initialised project is configured; answers the
// status either way. `reason` names the pass in its failure line.
Result<RemoteSyncStatus> run_remote_sync(const AppState& state, const std::string& reason);

// The bucket, the database workspaces, then each pending disk document: its pull
// check, then its push. Items queued again while the pass ran are taken once more.
Status run_remote_sync_pass(const AppState& state, const RemoteSyncFlags& flags,
                            const RemoteSyncContext& context);

Result<RemoteSyncStatus> remote_get_sync_status(const AppState& state);

Result<RemoteSyncStatus> remote_sync_now(const AppState& state);
Result<RemoteSyncStatus> remote_retry_failed_sync(const AppState& state);

}  // namespace mendrel::remote
