/*
 * Gathers the version status from the database, the GitHub binding and the shadow folder. The
 * config sync runs first because the change list and the config listing build on the rows it
 * refreshes. Each load that fails ends the call with its error, and the status is filled only
 * after all of them succeeded, so a caller gets a whole status or none.
 */
#include "version_manager/status.h"

#include "base/endpoints.h"
#include "database/database.h"
#include "github/account.h"
#include "version_manager/changes.h"
#include "version_manager/config_sync.h"
#include "version_manager/managed_files.h"
#include "version_manager/shadow_tree.h"
#include "version_manager/workspace_configs.h"

namespace mendrel::version_manager {

Result<std::optional<VersionRepositoryRecord>> load_version_repository(sqlite3* db) {
  // Rows of several owners can exist side by side, since the owner is part of the key
  // save_version_repository conflicts on; the latest update wins. Privacy is not selected, so the
  // record keeps its default of true.
  auto statement = db::Statement::prepare(
      db,
      "SELECT owner, repo_name, remote_url, local_path, html_url FROM version_repositories "
      "WHERE provider = 1 AND repo_name = 'mendrel-version-manager' AND status = 0 "
      "ORDER BY updated_at DESC LIMIT 1");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<VersionRepositoryRecord>();
  std::string owner = statement->text(0);
  std::string name = statement->text(1);
  // Built before owner and name are moved into the record, because it reads both.
  std::string page = statement->optional_text(4).value_or(endpoints::current().github_web_origin +
                                                          "/" + owner + "/" + name);
  return VersionRepositoryRecord{std::move(owner), std::move(name), statement->text(2),
                                 statement->text(3), std::move(page)};
}

Result<VersionStatus> version_manager_get_status(const AppState& state) {
  if (auto synced = sync_version_workspace_configs(state); !synced) return fail(synced.error());
  auto github = github::github_get_status(state);
  if (!github) return fail(github.error());
  auto repository = with_connection(state, load_version_repository);
  if (!repository) return fail(repository.error());
  auto changes = list_changes_of_synced_configs(state);
  if (!changes) return fail(changes.error());
  // The configs and the total come over one connection. The total counts the managed files
  // directly and is not a sum of the listed configs' counts.
  auto stored = with_connection(
      state,
      [](sqlite3* db) -> Result<std::pair<std::vector<VersionWorkspaceConfig>, std::int64_t>> {
        auto configs = list_live_version_workspace_configs(db);
        if (!configs) return fail(configs.error());
        auto count = count_managed_files(db);
        if (!count) return fail(count.error());
        return std::pair(std::move(*configs), *count);
      });
  if (!stored) return fail(stored.error());

  std::error_code error;
  VersionStatus status;
  // The size is taken before the move on the next line empties the list.
  status.pending_change_count = changes->size();
  status.changes = std::move(*changes);
  status.github = std::move(*github);
  status.managed_file_count = stored->second;
  status.repository = std::move(*repository);
  // An error while looking at the folder gives false and does not fail the status; nothing is
  // created here.
  status.shadow_repository_ready =
      std::filesystem::is_directory(shadow_repository_root(state), error);
  status.workspace_configs = std::move(stored->first);
  return status;
}

}  // namespace mendrel::version_manager
