/*
 * Finds or creates the account's private repository through the GitHub REST API and stores its
 * owner, name and addresses in the database. version_manager_ensure_repository drives the
 * sequence: it checks the account, login and scope, reads the token, settles the repository on
 * GitHub, creates the local folder, saves the row and ends with a full status read. Each step runs
 * only when the one before it succeeded, so a row is written only once GitHub has answered with a
 * private repository and the folder exists.
 */
#include "version_manager/repository.h"

#include "base/endpoints.h"
#include "base/paths.h"
#include "base/uuid.h"
#include "database/database.h"
#include "github/account.h"
#include "github/records.h"
#include "github/rest.h"
#include "version_manager/local_state.h"
#include "version_manager/shadow_tree.h"

namespace mendrel::version_manager {
namespace {

using Json = nlohmann::json;

constexpr const char* kIncompleteAccount = "GitHub account metadata is incomplete.";
constexpr const char* kBindFirst = "Bind a GitHub account before enabling version management.";

// Fills in each optional field the reply lacks: the owner falls back to the login, the name to the
// constant, and both addresses to ones built from the owner. Found and newly created repositories
// both pass through here, so the privacy test covers both.
Result<VersionRepositoryRecord> repository_record(const AppState& state,
                                                  const github::GitHubRepositoryResponse& reply,
                                                  const std::string& login) {
  // A reply without the privacy field counts as public and is refused.
  if (!reply.is_private.value_or(false)) {
    return fail("GitHub repository " + std::string(kVersionRepositoryName) +
                " already exists but is not private.");
  }
  const std::string owner = reply.owner && reply.owner->login ? *reply.owner->login : login;
  // The owner becomes part of every later request path.
  if (!github::is_github_login(owner)) return fail(kIncompleteAccount);
  // For the owner "octo" this is the web origin plus "/octo/mendrel-version-manager"; the fallback
  // clone address adds ".git" to it.
  const std::string page = endpoints::current().github_web_origin + "/" + owner + "/" +
                           std::string(kVersionRepositoryName);
  return VersionRepositoryRecord{owner, reply.name.value_or(std::string(kVersionRepositoryName)),
                                 reply.clone_url.value_or(page + ".git"),
                                 path_to_string(version_manager_dir(state) / "repo"),
                                 reply.html_url.value_or(page)};
}

}  // namespace

Result<VersionRepositoryRecord> ensure_github_version_repository(const AppState& state,
                                                                 const std::string& token,
                                                                 const std::string& login) {
  using Reply = github::GitHubRepositoryResponse;
  // The login is joined into the path as it is, so it must have passed is_github_login first, as
  // it has in version_manager_ensure_repository.
  auto found = github::github_rest_request<Reply>(
      token, "GET", "/repos/" + login + "/" + std::string(kVersionRepositoryName));
  // A failed Result ends the call, while an HTTP error such as 404 arrives as a value and is
  // judged by its status below.
  if (!found) return fail(found.error());
  if (found->status == 404) {
    // With auto_init false the new repository starts without a commit.
    const Json creation = {
        {"auto_init", false}, {"name", kVersionRepositoryName}, {"private", true}};
    auto created = github::github_rest_request<Reply>(token, "POST", "/user/repos", creation);
    if (!created) return fail(created.error());
    if (!created->succeeded()) {
      return fail(github::github_error_text(
          *created,
          "Unable to create the GitHub private repository for Mendrel version management."));
    }
    if (!created->data)
      return fail("GitHub did not return the created version management repository.");
    return repository_record(state, *created->data, login);
  }
  if (!found->succeeded()) {
    return fail(github::github_error_text(
        *found, "Unable to inspect the GitHub version management repository."));
  }
  if (!found->data) return fail("GitHub did not return the version management repository.");
  return repository_record(state, *found->data, login);
}

Status save_version_repository(const AppState& state, const VersionRepositoryRecord& repository) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  return with_connection(state, [&](sqlite3* db) -> Status {
    // On a conflict the row keeps its first id and created_at, and the fresh UUID is discarded.
    // The literals 1 for provider and 0 for status are the ones load_version_repository filters
    // on, and updated_at is what it sorts by, so the two statements must change together.
    auto statement = db::Statement::prepare(
        db,
        "INSERT INTO version_repositories (id, provider, owner, repo_name, remote_url, "
        "local_path, status, created_at, updated_at, html_url) "
        "VALUES (?1, 1, ?2, ?3, ?4, ?5, 0, ?6, ?6, ?7) "
        "ON CONFLICT(provider, owner, repo_name) DO UPDATE SET remote_url = excluded.remote_url, "
        "local_path = excluded.local_path, html_url = excluded.html_url, status = 0, "
        "updated_at = excluded.updated_at");
    if (!statement) return fail(statement.error());
    statement->bind(1, new_uuid())
        .bind(2, repository.owner)
        .bind(3, repository.repo_name)
        .bind(4, repository.remote_url)
        .bind(5, repository.local_path)
        .bind(6, *now)
        .bind(7, repository.html_url);
    return statement->run();
  });
}

Result<VersionStatus> version_manager_ensure_repository(const AppState& state) {
  auto status = github::github_get_status(state);
  if (!status) return fail(status.error());
  const Json& account = (*status)["account"];
  // operator[] on a non-const JSON object yields null for a missing key, so this covers a missing
  // account as well as a null one.
  if (account.is_null()) return fail(kBindFirst);
  const auto login = account.find("login");
  // The order of the tests matters: get<std::string> throws on a value that is not a string, so
  // is_string comes first.
  if (login == account.end() || !login->is_string() ||
      !github::is_github_login(login->get<std::string>())) {
    return fail(kIncompleteAccount);
  }
  // get<bool> throws on anything but a boolean, so the binding status has to carry this flag
  // whenever it carries an account.
  if (!(*status)["hasVersionManagementScope"].get<bool>()) {
    return fail("Rebind GitHub with the repo scope before enabling version management.");
  }
  auto token = github::read_github_token(state);
  // Every failure to read the token is reported as a missing binding; its own error text is
  // dropped.
  if (!token) return fail(kBindFirst);
  auto repository = ensure_github_version_repository(state, *token, login->get<std::string>());
  if (!repository) return fail(repository.error());
  // A failure from here on leaves the repository on GitHub; the next call finds it with the GET
  // and carries on.
  if (auto ready = ensure_shadow_repository(state); !ready) return fail(ready.error());
  if (auto saved = save_version_repository(state, *repository); !saved) return fail(saved.error());
  return version_manager_get_status(state);
}

}  // namespace mendrel::version_manager
