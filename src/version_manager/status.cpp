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
namespace {

using Json = nlohmann::json;

}  // namespace

Result<std::optional<VersionRepositoryRecord>> load_version_repository(sqlite3* db) {
  auto statement = db::Statement::prepare(
      db,
      "SELECT owner, repo_name, remote_url, local_path, html_url FROM version_repositories "
      "WHERE provider = 1 AND repo_name = 'mendrel-version-manager' AND status = 0 "
      "ORDER BY updated_at DESC LIMIT 1");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<VersionRepositoryRecord>();
  return VersionRepositoryRecord{statement->text(0), statement->text(1), statement->text(2),
                                 statement->text(3), statement->optional_text(4)};
}

Json version_repository_to_json(const VersionRepositoryRecord& repository) {
  const std::string page = repository.html_url.value_or(
      endpoints::current().github_web_origin + "/" + repository.owner + "/" + repository.repo_name);
  return {{"htmlUrl", page},
          {"localPath", repository.local_path},
          {"name", repository.repo_name},
          {"owner", repository.owner},
          {"private", true},
          {"remoteUrl", repository.remote_url}};
}

Result<Json> version_manager_get_status(const AppState& state) {
  if (auto synced = sync_version_workspace_configs(state); !synced) return fail(synced.error());
  auto github = github::github_get_status(state);
  if (!github) return fail(github.error());
  auto repository = with_connection(state, load_version_repository);
  if (!repository) return fail(repository.error());
  auto changes = list_changes_of_synced_configs(state);
  if (!changes) return fail(changes.error());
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

  Json change_list = Json::array();
  for (const auto& change : *changes) change_list.push_back(managed_change_to_json(change));
  Json configs = Json::array();
  for (const auto& config : stored->first)
    configs.push_back(version_workspace_config_to_json(config));
  std::error_code error;
  return Json{
      {"changes", change_list},
      {"github", *github},
      {"managedFileCount", stored->second},
      {"pendingChangeCount", changes->size()},
      {"repository", *repository ? version_repository_to_json(**repository) : Json(nullptr)},
      {"shadowRepositoryReady",
       std::filesystem::is_directory(shadow_repository_root(state), error)},
      {"workspaceConfigs", configs}};
}

}  // namespace mendrel::version_manager
