// What a successful workspace command asks of remote sync and version history,
// and the one hook every such command goes through after its operation.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "database/database.h"
#include "workspace/documents.h"

namespace mendrel::commands {

struct WorkspaceChange {
  bool queue_all_database_workspaces = false;
  std::optional<std::string> queue_database_workspace;  // a database workspace id, even ""
  // queued while `syncLocalOpenedMarkdown` is on
  std::optional<workspace::MarkdownDocument> opened_markdown;
  std::optional<std::string> deleted_path;
  std::optional<std::string> version_sync_path;
  std::string version_sync_failure;  // the standard-error line's text before ": {e}"
  bool trigger_sync = false;
};

// The seam where remote sync and version history join the workspace commands.
// Its steps, in this order, from `change`:
//  1. opened_markdown: load_remote_sync_flags, then queue_local_markdown_sync
//     when syncLocalOpenedMarkdown is on;
//  2. deleted_path: queue_local_path_sync;
//  3. queue_database_workspace / queue_all_database_workspaces:
//     queue_database_workspace_sync (with the id, or none for "all");
//  4. version_sync_path: version_manager_sync_markdown_file, an error written to
//     standard error as "{version_sync_failure}: {e}";
//  5. trigger_sync: spawn_remote_sync with a copy of the state and the reason "save".
// None of these may turn the command's success into a failure.
void after_workspace_change(const AppState& state, const WorkspaceChange& change);

// Runs the follow-ups of a successful result and answers the result unchanged.
template <class T>
Result<T> with_follow_up(const AppState& state, Result<T> result,
                         const std::function<WorkspaceChange(const T&)>& change) {
  if (result) after_workspace_change(state, change(*result));
  return result;
}

// Only a trigger.
WorkspaceChange triggered();
// All database workspaces queued and a trigger when a database path is involved;
// `trigger_anyway` triggers for disk paths too.
WorkspaceChange queue_all_if(bool database_involved, bool trigger_anyway = false);
// Opening and saving a document: the record is queued, a saved one is also
// versioned, and a saved database document queues its own workspace.
WorkspaceChange document_change(const workspace::MarkdownDocument& document, bool saved,
                                std::string failure);
// Storing media for a document: a database document queues all, and both trigger.
WorkspaceChange asset_change(const std::string& document_path);

}  // namespace mendrel::commands
