/*
 * Works out which files of the shadow repository differ from the last committed state.
 * list_managed_changes first syncs the workspace configs, then list_changes_of_synced_configs
 * gathers candidate paths from the database and the committed record, hashes the copy on disk for
 * each and compares it with the committed hash. The listing can also write: hash_of_copy restores
 * a damaged copy before it is compared. An error in any step ends the whole listing instead of
 * giving a partial one.
 */
#include "version_manager/changes.h"

#include <glib.h>

#include <map>

#include "base/sha256.h"
#include "database/database.h"
#include "version_manager/config_sync.h"
#include "version_manager/local_state.h"
#include "version_manager/managed_files.h"
#include "version_manager/shadow_tree.h"
#include "version_manager/workspace_configs.h"
#include "workspace/documents.h"

namespace mendrel::version_manager {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes an inaccessible path count as no folder instead of throwing.
bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// The managed files, each live config's manifest and the committed paths, in
// ascending repository path; paths that may not become file paths are left out.
std::vector<ChangeCandidate> candidates_of(const std::vector<ManagedFileRecord>& files,
                                           const std::vector<VersionWorkspaceConfig>& configs,
                                           const VersionLocalState& committed) {
  // The map both sorts by repository path and keeps one candidate per path. A manifest replaces a
  // managed file at the same path, while a committed path is added only where neither supplied
  // one.
  std::map<std::string, ChangeCandidate> by_path;
  for (const auto& file : files) {
    by_path[file.shadow_path] = {file.source_path, file.relative_path, file.shadow_path,
                                 file.workspace_folder_id, file.content_hash};
  }
  for (const auto& config : configs) {
    const auto path = manifest_repository_path(config.shadow_prefix);
    by_path[path] = {"", "manifest.json", path, config.workspace_folder_id, ""};
  }
  // Without these entries, a file that was committed but is no longer managed would never be
  // looked at, and its deletion would go unreported.
  for (const auto& [path, hash] : committed.committed_files) {
    if (!by_path.contains(path)) by_path[path] = parse_shadow_path(path);
  }
  std::vector<ChangeCandidate> candidates;
  for (auto& [path, candidate] : by_path) {
    if (is_safe_repository_path(path)) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

Result<std::vector<ChangeCandidate>> collect_candidates(const AppState& state,
                                                        const VersionLocalState& committed) {
  return with_connection(state, [&](sqlite3* db) -> Result<std::vector<ChangeCandidate>> {
    auto files = list_managed_files(db);
    if (!files) return fail(files.error());
    auto configs = list_live_version_workspace_configs(db);
    if (!configs) return fail(configs.error());
    return candidates_of(*files, *configs, committed);
  });
}

// Copies are written without waiting for the disk, so a crash can tear one. A copy
// that differs from its recorded hash is made again from its document while the
// document still holds the recorded text; the hash of what the copy holds is returned.
Result<std::string> hash_of_copy(const AppState& state, const ChangeCandidate& candidate,
                                 const fs::path& copy) {
  // An empty content_hash, as manifests and committed-only paths have, means there is no recorded
  // text to restore from, so the copy's own hash stands. It also stands when the document cannot
  // be read or has changed since it was recorded.
  auto hash = file_sha256_hex(copy);
  if (!hash || candidate.content_hash.empty() || *hash == candidate.content_hash) return hash;
  auto source = workspace::read_text_file(candidate.file_path);
  if (!source || base::sha256_hex(*source) != candidate.content_hash) return hash;
  if (auto written = write_shadow_file(state, candidate.shadow_path, *source); !written) {
    return fail(written.error());
  }
  // The text just written was checked against this hash, so the copy need not be read again.
  return candidate.content_hash;
}

}  // namespace

// Recovers a candidate from its path alone: "workspaces/a/files/docs/x.md" gives the relative path
// "docs/x.md", and a path without that pattern gives "manifest.json". The source path, folder id
// and content hash stay empty.
ChangeCandidate parse_shadow_path(std::string_view repository_path) {
  std::string relative = "manifest.json";
  constexpr std::string_view kWorkspaces = "workspaces/";
  constexpr std::string_view kFiles = "/files/";
  if (repository_path.starts_with(kWorkspaces)) {
    const auto files = repository_path.find(kFiles, kWorkspaces.size());
    if (files != std::string_view::npos) relative = repository_path.substr(files + kFiles.size());
  }
  return {"", relative, std::string(repository_path), "", ""};
}

// The caller must have synced the workspace configs already, since the manifests are looked up
// from the configs in the database. Without a repository folder the answer is an empty list, not
// an error.
Result<std::vector<ManagedChange>> list_changes_of_synced_configs(const AppState& state) {
  if (!is_folder(shadow_repository_root(state))) return std::vector<ManagedChange>();
  auto committed = load_version_local_state(state);
  if (!committed) return fail(committed.error());
  auto candidates = collect_candidates(state, *committed);
  if (!candidates) return fail(candidates.error());
  std::vector<ManagedChange> changes;
  for (const auto& candidate : *candidates) {
    // The dereferences below rely on candidates_of having dropped paths that may not become file
    // paths.
    const auto file = shadow_repository_dir(state, candidate.shadow_path);
    std::error_code error;
    std::optional<std::string> hash;
    if (fs::is_regular_file(*file, error)) {
      auto read = hash_of_copy(state, candidate, *file);
      if (!read) return fail(read.error());
      hash = std::move(*read);
    }
    const auto found = committed->committed_files.find(candidate.shadow_path);
    const bool is_committed = found != committed->committed_files.end();
    // The order of the branches matters: once this test fails for an existing copy, the path is
    // known to be committed, so found may be dereferenced. Equal hashes, or a path neither on disk
    // nor committed, add nothing.
    if (hash && !is_committed) {
      changes.push_back({candidate, "added"});
    } else if (hash && *hash != found->second) {
      changes.push_back({candidate, "modified"});
    } else if (!hash && is_committed) {
      changes.push_back({candidate, "deleted"});
    }
  }
  return changes;
}

Result<std::vector<ManagedChange>> list_managed_changes(const AppState& state) {
  if (auto synced = sync_version_workspace_configs(state); !synced) return fail(synced.error());
  return list_changes_of_synced_configs(state);
}

std::string commit_message_or_default(std::string_view message) {
  const char* begin = message.data();
  const char* end = message.data() + message.size();
  // Unicode white space, at both ends.
  while (begin < end && g_unichar_isspace(g_utf8_get_char_validated(begin, end - begin))) {
    begin = g_utf8_next_char(begin);
  }
  while (begin < end) {
    // Steps back a whole character, since white space outside ASCII takes several bytes. "  Fix
    // typo \n" becomes "Fix typo", and a message of white space alone is already used up by the
    // first loop.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (last == nullptr || !g_unichar_isspace(g_utf8_get_char_validated(last, end - last))) break;
    end = last;
  }
  if (begin >= end) return "Update Mendrel markdown versions";
  return std::string(begin, end);
}

}  // namespace mendrel::version_manager
