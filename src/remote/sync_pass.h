// The sync pass and what starts it: triggers run it on a detached thread of their
// own, the two sync commands on the calling thread. At most one pass runs in the
// process; the run state records the outcome for the status.
#pragma once

#include <string>

#include "base/json_reader.h"
#include "database/database.h"
#include "remote/rest_client.h"
#include "remote/sync_flags.h"

namespace mendrel::remote {

// Starts a pass on a thread of its own when the switches allow the reason ("save"
// needs pushOnSave, "startup" pullOnStartup, every reason autoSyncEnabled). Returns at once.
void spawn_remote_sync(const AppState& state, const char* reason);

// One pass unless one runs or no initialised project is configured; answers the
// status either way. `reason` names the pass in its failure line.
Result<json::Json> run_remote_sync(const AppState& state, const std::string& reason);

// The bucket, the database workspaces, then each pending disk document: its pull
// check, then its push. Items queued again while the pass ran are taken once more.
Status run_remote_sync_pass(const AppState& state, const RemoteSyncFlags& flags,
                            const RemoteSyncContext& context);

// The queue's counts by state and the run state.
Result<json::Json> remote_get_sync_status(const AppState& state);

Result<json::Json> remote_sync_now(const AppState& state);
Result<json::Json> remote_retry_failed_sync(const AppState& state);

}  // namespace mendrel::remote
