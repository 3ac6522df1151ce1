/*
 * Turns the pending changes into a single commit on the version repository and then records
 * locally what was uploaded. The entry point makes sure the repository exists, lists the changes,
 * loads the committed state and hands over to the push, which builds blobs, a tree and a commit on
 * top of the current head before moving the branch. Each stage needs the SHA from the one before,
 * so the order is fixed. The committed state is updated only after the branch has moved, from
 * hashes of the uploaded text.
 */
#include "version_manager/commit.h"

#include <glib.h>

#include "base/read_file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "database/database.h"
#include "github/account.h"
#include "github/records.h"
#include "github/rest.h"
#include "version_manager/local_state.h"
#include "version_manager/repository.h"
#include "version_manager/shadow_tree.h"

namespace mendrel::version_manager {
namespace {

using Json = nlohmann::json;
namespace gh = github;

// The one branch read for the head and moved at the end; both requests must name the same one,
// since the new commit's parent comes from the read.
constexpr const char* kBranch = "main";

// Sends one Git Data request of the repository; a failing status is the fallback's
// error text, a success without its record the given text.
template <class R>
Result<R> git_data(const std::string& token, const VersionRepositoryRecord& repository,
                   std::string_view method, const std::string& path,
                   const std::optional<Json>& body, std::string_view fallback,
                   std::string_view no_record) {
  auto reply = gh::github_rest_request<R>(
      token, method, "/repos/" + repository.owner + "/" + repository.repo_name + path, body);
  // Three outcomes are told apart in order: the request itself failed, GitHub answered with a
  // failing status, or it succeeded without a usable record. Only after all three may the data be
  // dereferenced.
  if (!reply) return fail(reply.error());
  if (!reply->succeeded()) return fail(gh::github_error_text(*reply, fallback));
  if (!reply->data) return fail(std::string(no_record));
  return std::move(*reply->data);
}

// The head commit of "main" and its tree; none for a repository without the branch.
struct Head {
  std::string commit;
  std::string tree;
};

// Takes two requests, since a ref gives only the commit's SHA and the tree has to be read from
// that commit. An empty optional is a success and makes the push start a history without a parent;
// an error stops the push.
Result<std::optional<Head>> read_head(const std::string& token,
                                      const VersionRepositoryRecord& repository) {
  auto ref = gh::github_rest_request<gh::GitHubRefResponse>(
      token, "GET",
      "/repos/" + repository.owner + "/" + repository.repo_name + "/git/ref/heads/" + kBranch);
  if (!ref) return fail(ref.error());
  // GitHub answers 404 for a missing ref and 409 for a repository that has no commits yet; both
  // mean there is nothing to build on. This must come before the general status check, which would
  // turn them into errors.
  if (ref->status == 404 || ref->status == 409) return std::optional<Head>();
  if (!ref->succeeded()) {
    return fail(gh::github_error_text(*ref, "Unable to inspect the GitHub version branch."));
  }
  if (!ref->data) return std::optional<Head>();
  const std::string sha = ref->data->object.sha;
  auto commit = git_data<gh::GitHubCommitResponse>(
      token, repository, "GET", "/git/commits/" + sha, std::nullopt,
      "Unable to inspect the GitHub version commit.", "GitHub did not return the current commit.");
  if (!commit) return fail(commit.error());
  return std::optional<Head>(Head{sha, commit->tree.sha});
}

// A copy's text; text that is not UTF-8 cannot travel in a JSON body.
Result<std::string> shadow_text(const AppState& state, const std::string& repository_path) {
  // Resolves the repository path inside the shadow tree; a path it refuses becomes an error before
  // any file is read.
  auto file = shadow_repository_dir(state, repository_path);
  if (!file) return fail(unsafe_repository_path_error(repository_path));
  auto bytes = read_whole_file(*file);
  if (!bytes) return fail(bytes.error());
  if (!text::is_utf8(*bytes)) {
    return fail("stream did not contain valid UTF-8");
  }
  return bytes;
}

}  // namespace

// Sends blobs, tree, commit and branch in that order. Blobs, trees and commits are unreachable
// objects until the branch points at them, so a failure before the last request leaves "main" as
// it was. With an existing head, two modified files and one deleted one take seven requests: two
// for the head, two blobs, then tree, commit and branch.
Result<PushedCommit> push_version_commit(const AppState& state, const std::string& token,
                                         const VersionRepositoryRecord& repository,
                                         const std::vector<ManagedChange>& changes,
                                         const std::string& message) {
  auto head = read_head(token, repository);
  if (!head) return fail(head.error());

  PushedCommit pushed;
  Json entries = Json::array();
  for (const auto& change : changes) {
    const std::string& path = change.shadow_path;
    // Mode 100644 is an ordinary non-executable file. The SHA starts as null, which in a tree
    // request removes the path from the base tree, so a deleted change needs nothing more.
    Json entry = {{"mode", "100644"}, {"path", path}, {"sha", nullptr}, {"type", "blob"}};
    if (change.kind != "deleted") {
      auto text = shadow_text(state, path);
      if (!text) return fail(text.error());
      auto blob = git_data<gh::GitHubBlobResponse>(
          token, repository, "POST", "/git/blobs", Json{{"content", *text}, {"encoding", "utf-8"}},
          "Unable to create a GitHub blob.", "GitHub did not return a blob SHA.");
      if (!blob) return fail(blob.error());
      entry["sha"] = blob->sha;
      // Hashes the very text that was sent, not the hash listed with the change, because the copy
      // may have been rewritten between listing and reading.
      pushed.uploaded[path] = base::sha256_hex(*text);
    }
    entries.push_back(std::move(entry));
  }

  Json tree_request = {{"tree", std::move(entries)}};
  // With a base tree the entries are applied on top of it and unlisted paths are kept. Without
  // this field the new tree would hold the listed entries alone, and every other committed file
  // would vanish from the commit.
  if (*head) tree_request["base_tree"] = (*head)->tree;
  auto tree = git_data<gh::GitHubTreeResponse>(
      token, repository, "POST", "/git/trees", tree_request,
      "Unable to create the GitHub version tree.", "GitHub did not return a tree SHA.");
  if (!tree) return fail(tree.error());

  Json parents = Json::array();
  // The parent is the head read at the start, which lets the branch update be a fast-forward; the
  // first commit has an empty parent list.
  if (*head) parents.push_back((*head)->commit);
  auto commit = git_data<gh::GitHubCommitResponse>(
      token, repository, "POST", "/git/commits",
      Json{{"message", message}, {"parents", parents}, {"tree", tree->sha}},
      "Unable to create the GitHub version commit.", "GitHub did not return a commit SHA.");
  if (!commit) return fail(commit.error());
  pushed.sha = commit->sha;

  // The branch only ever moves here, and only as a fast-forward.
  const std::string base = "/repos/" + repository.owner + "/" + repository.repo_name;
  // An existing branch is patched and a missing one is created, and the two calls name the ref
  // differently: in the URL for PATCH, as a full "refs/heads/main" in the body for POST. With
  // force off, GitHub rejects the update if someone else moved the branch after the head was read,
  // so their commit is not overwritten.
  auto branch = *head ? gh::github_rest_send(token, "PATCH", base + "/git/refs/heads/" + kBranch,
                                             Json{{"force", false}, {"sha", pushed.sha}})
                      : gh::github_rest_send(token, "POST", base + "/git/refs",
                                             Json{{"ref", std::string("refs/heads/") + kBranch},
                                                  {"sha", pushed.sha}});
  if (!branch) return fail(branch.error());
  // This call returns the raw status and body, so the success range is checked by hand: 200 for an
  // update and 201 for a creation both pass.
  if (branch->status < 200 || branch->status > 299) {
    return fail(gh::github_error_text(branch->status, branch->body,
                                      *head ? "Unable to update the GitHub version branch."
                                            : "Unable to create the GitHub version branch."));
  }
  return pushed;
}

Result<VersionCommitOutcome> version_manager_commit_and_push(const AppState& state,
                                                             const std::string& message) {
  // Runs first, and its status is kept because it is the one returned when there is nothing to
  // commit.
  auto first_status = version_manager_ensure_repository(state);
  if (!first_status) return fail(first_status.error());
  auto changes = list_managed_changes(state);
  if (!changes) return fail(changes.error());
  if (changes->empty()) return VersionCommitOutcome{std::nullopt, false, std::move(*first_status)};
  auto repository = with_connection(state, load_version_repository);
  if (!repository) return fail(repository.error());
  if (!*repository) return fail("Create the Mendrel version repository before committing.");
  auto token = github::read_github_token(state);
  if (!token) return fail("Bind a GitHub account before enabling version management.");

  // Loaded before the push so that an unreadable state file stops the commit while GitHub is still
  // untouched.
  auto local_state = load_version_local_state(state);
  if (!local_state) return fail(local_state.error());
  auto pushed = push_version_commit(state, *token, **repository, *changes,
                                    commit_message_or_default(message));
  if (!pushed) return fail(pushed.error());

  // What was uploaded is what is committed: a copy rewritten since is still pending.
  auto& committed = local_state->committed_files;
  for (const auto& change : *changes) {
    // Deleted paths have no upload entry, so they are dropped here; left in, they would still
    // count as committed.
    if (change.kind == "deleted") committed.erase(change.shadow_path);
  }
  for (auto& [path, hash] : pushed->uploaded) committed[path] = std::move(hash);
  if (auto saved = save_version_local_state(state, *local_state); !saved) {
    return fail(saved.error());
  }
  // Read again after the save, since the status taken at the start predates this commit.
  auto status = version_manager_get_status(state);
  if (!status) return fail(status.error());
  return VersionCommitOutcome{std::move(pushed->sha), true, std::move(*status)};
}

}  // namespace mendrel::version_manager
