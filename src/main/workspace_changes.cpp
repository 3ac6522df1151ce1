/*
 * Turns a finished workspace command into its follow-up work. The small builders at the end
 * describe what changed as a `WorkspaceChange`, and `after_workspace_change` carries that
 * description out: it queues remote work, records the saved document's version and then starts a
 * sync pass if asked. Nothing here returns an error, so the command's own result is unaffected.
 */
#include "main/workspace_changes.h"

#include <iostream>

#include "remote/sync_flags.h"
#include "remote/sync_pass.h"
#include "remote/sync_queue.h"
#include "version_manager/document_sync.h"
#include "workspace/database_entries.h"

namespace mendrel::commands {

namespace {

// Step 4: a saved document enters the version history; a failure only reaches
// standard error, the save stands.
void sync_saved_version(const AppState& state, const WorkspaceChange& change) {
  if (!change.version_sync_path) return;
  auto synced =
      version_manager::version_manager_sync_markdown_file(state, *change.version_sync_path);
  if (!synced) std::cerr << change.version_sync_failure << ": " << synced.error() << std::endl;
}

// Steps 1 to 3: queueing never fails the command; its errors are dropped.
void queue_for_remote_sync(const AppState& state, const WorkspaceChange& change) {
  if (change.opened_markdown) {
    // If the flags cannot be loaded, the document is not queued, just as when the option is off.
    auto flags = remote::load_remote_sync_flags(state);
    if (flags && flags->sync_local_opened_markdown) {
      (void)remote::queue_local_markdown_sync(state, *change.opened_markdown);
    }
  }
  if (change.deleted_path) (void)remote::queue_local_path_sync(state, *change.deleted_path);
  // A single named workspace takes precedence over the request for all of them; for the latter no
  // identifier is passed.
  if (change.queue_database_workspace) {
    (void)remote::queue_database_workspace_sync(state, *change.queue_database_workspace);
  } else if (change.queue_all_database_workspaces) {
    (void)remote::queue_database_workspace_sync(state, std::nullopt);
  }
}

}  // namespace

// The pass starts last, so that the entries queued for this change are already there when it
// begins.
void after_workspace_change(const AppState& state, const WorkspaceChange& change) {
  queue_for_remote_sync(state, change);
  sync_saved_version(state, change);
  if (change.trigger_sync) remote::spawn_remote_sync(state, "save");
}

WorkspaceChange triggered() {
  WorkspaceChange change;
  change.trigger_sync = true;
  return change;
}

// The trigger follows either argument, the queueing only the first: (false, true) starts a pass
// without queueing a workspace, (true, false) does both, and (false, false) leaves nothing to do.
WorkspaceChange queue_all_if(bool database_involved, bool trigger_anyway) {
  WorkspaceChange change;
  change.queue_all_database_workspaces = database_involved;
  change.trigger_sync = database_involved || trigger_anyway;
  return change;
}

WorkspaceChange document_change(const workspace::MarkdownDocument& document, bool saved,
                                std::string failure) {
  WorkspaceChange change = triggered();
  change.opened_markdown = document;
  // An unsaved document is still offered to the remote queue and starts a pass, but gets no
  // version and queues no database workspace.
  if (!saved) return change;
  if (workspace::is_database_path(document.path)) {
    change.queue_database_workspace = document.workspace_folder_id;
  }
  change.version_sync_path = document.path;
  change.version_sync_failure = std::move(failure);
  return change;
}

// A pass starts for every asset change; the database workspaces are queued only when the owning
// document lies in the database.
WorkspaceChange asset_change(const std::string& document_path) {
  return queue_all_if(workspace::is_database_path(document_path), true);
}

}  // namespace mendrel::commands
