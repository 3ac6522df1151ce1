// The version-history commands: the status, the pending changes, syncing one
// document into the shadow tree, the repository on GitHub and the commit.
#include "main/dispatcher.h"
#include "version_manager/changes.h"
#include "version_manager/commit.h"
#include "version_manager/document_sync.h"
#include "version_manager/repository.h"
#include "version_manager/status.h"

namespace mendrel::commands {

void register_version_commands(CommandTable& table) {
  using StatePtr = std::shared_ptr<AppState>;
  const auto state = state_input<AppState>("state");

  define_command(table, "version_manager_get_status", inputs(state),
                 [](StatePtr app) { return version_manager::version_manager_get_status(*app); });
  define_command(table, "version_manager_list_managed_changes", inputs(state),
                 [](StatePtr app) { return version_manager::list_managed_changes(*app); });
  define_command(table, "version_manager_sync_markdown_file", inputs(state, string_arg("filePath")),
                 [](const StatePtr& app, const std::string& path) {
                   return version_manager::version_manager_sync_markdown_file(*app, path);
                 });
  // Finding or creating the repository asks GitHub.
  define_state_command<RunsOn::workers>(table, "version_manager_ensure_repository",
                                        version_manager::version_manager_ensure_repository);
  // The commit uploads every changed file to GitHub.
  define_worker_command(table, "version_manager_commit_and_push",
                        inputs(state, string_arg("message")),
                        [](const StatePtr& app, const std::string& message) {
                          return version_manager::version_manager_commit_and_push(*app, message);
                        });
}

}  // namespace mendrel::commands
