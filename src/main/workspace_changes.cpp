#include "main/workspace_changes.h"

#include <iostream>

#include "version_manager/document_sync.h"
#include "workspace/storage.h"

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

}  // namespace

void after_workspace_change(const AppState& state, const WorkspaceChange& change) {
  sync_saved_version(state, change);
}

WorkspaceChange triggered() {
  WorkspaceChange change;
  change.trigger_sync = true;
  return change;
}

WorkspaceChange queue_all_if(bool database_involved, bool trigger_anyway) {
  WorkspaceChange change;
  change.queue_all_database_workspaces = database_involved;
  change.trigger_sync = database_involved || trigger_anyway;
  return change;
}

WorkspaceChange document_change(const Json& record, bool saved, std::string failure) {
  WorkspaceChange change = triggered();
  change.opened_markdown = record;
  if (!saved) return change;
  const auto path = record.find("path");
  if (path == record.end() || !path->is_string()) return change;
  if (workspace::is_database_path(path->get<std::string>())) {
    // Only a missing or non-text id queues every database workspace.
    const auto id = record.find("workspaceFolderId");
    if (id != record.end() && id->is_string()) {
      change.queue_database_workspace = id->get<std::string>();
    } else {
      change.queue_all_database_workspaces = true;
    }
  }
  change.version_sync_path = path->get<std::string>();
  change.version_sync_failure = std::move(failure);
  return change;
}

WorkspaceChange asset_change(const std::string& document_path) {
  return queue_all_if(workspace::is_database_path(document_path), true);
}

}  // namespace mendrel::commands
