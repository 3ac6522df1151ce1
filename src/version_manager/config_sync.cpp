/*
 * Keeps the database rows, the file copies and the manifest of each workspace folder agreeing on
 * one shadow prefix. The full sync groups the live managed files by folder, refreshes each
 * folder's config, moves copies that sit elsewhere, and writes the manifest last, because it lists
 * the paths the move has just settled. Realigning changes the caller's file records in place, and
 * the manifest step relies on that. A single document's sync uses the same steps for its own
 * folder.
 */
#include "version_manager/config_sync.h"

#include <algorithm>
#include <map>

#include "base/json_record.h"
#include "base/paths.h"
#include "version_manager/shadow_tree.h"
#include "version_manager/workspace_configs.h"
#include "workspace/documents.h"

namespace mendrel::version_manager {
namespace {

using Json = nlohmann::json;

// Whether the manifest on disk already says `manifest`, apart from its time.
bool manifest_unchanged(const std::filesystem::path& file, Json manifest) {
  // A file that cannot be read, is not valid JSON or is not an object counts as changed, so it
  // gets rewritten. Parsing with exceptions off yields a discarded value, which the object check
  // also catches.
  auto bytes = workspace::read_file_bytes(file);
  if (!bytes) return false;
  auto stored = Json::parse(*bytes, nullptr, false);
  if (!stored.is_object()) return false;
  stored.erase("updatedAt");
  // The time is erased from both sides, which is why the manifest is taken by value. Arrays
  // compare element by element, so the same files in another order would count as a change.
  manifest.erase("updatedAt");
  return stored == manifest;
}

struct ManifestFile {
  std::string last_content_hash;
  std::string relative_path;
  std::string shadow_path;
  std::string source_path;

  static constexpr auto json_fields() {
    using R = ManifestFile;
    return json::record("ManifestFile", json::required("lastContentHash", &R::last_content_hash),
                        json::required("relativePath", &R::relative_path),
                        json::required("shadowPath", &R::shadow_path),
                        json::required("sourcePath", &R::source_path));
  }
};

// "workspaces/{prefix}/manifest.json".
struct WorkspaceManifest {
  std::string display_name;
  std::vector<ManifestFile> managed_files;
  std::string shadow_prefix;
  std::string source_root_path;
  std::int64_t updated_at = 0;
  std::string workspace_folder_id;

  static constexpr auto json_fields() {
    using R = WorkspaceManifest;
    return json::record("WorkspaceManifest", json::required("displayName", &R::display_name),
                        json::required("managedFiles", &R::managed_files),
                        json::required("shadowPrefix", &R::shadow_prefix),
                        json::required("sourceRootPath", &R::source_root_path),
                        json::required("updatedAt", &R::updated_at),
                        json::required("workspaceFolderId", &R::workspace_folder_id));
  }
};

}  // namespace

// Builds the manifest from the config and the records as passed, so the records must already carry
// their realigned paths.
Status write_manifest_of(const AppState& state, const VersionWorkspaceConfig& config,
                         const std::vector<ManagedFileRecord>& files) {
  // A folder without live files gets no manifest, and one already on disk is left alone.
  if (files.empty()) return {};
  const auto path = manifest_repository_path(config.shadow_prefix);
  const auto file = shadow_repository_dir(state, path);
  if (!file) return fail(unsafe_repository_path_error(path));
  auto now = now_millis();
  if (!now) return fail(now.error());
  WorkspaceManifest record{config.display_name,     {},   config.shadow_prefix,
                           config.source_root_path, *now, config.workspace_folder_id};
  // Inside this loop the name means a managed file; after it, the name is again the manifest's
  // location on disk. The entries keep the order of the records.
  for (const auto& file : files) {
    record.managed_files.push_back(
        {file.content_hash, file.relative_path, file.shadow_path, file.source_path});
  }
  const Json manifest(std::move(record));
  if (manifest_unchanged(*file, manifest)) return {};
  return write_shadow_file(state, path, json::write_pretty(manifest) + "\n");
}

// Reads the config and rows afresh from the given connection, so rows written earlier in the same
// transaction are included. A folder without a config is a success with nothing written.
Status write_workspace_manifest(const AppState& state, sqlite3* db, const std::string& folder_id) {
  auto config = load_version_workspace_config(db, folder_id);
  if (!config) return fail(config.error());
  if (!*config) return {};
  auto files = list_folder_managed_files(db, folder_id);
  if (!files) return fail(files.error());
  return write_manifest_of(state, **config, *files);
}

// Works file by file: move the copy, record the new path in the row, then in the vector. For
// prefix "notes", folder id "f1" and file "a/b.md", the target is "workspaces/notes/files/a/b.md",
// and both the stored path and "workspaces/f1/files/a/b.md" are tried as sources.
Status realign_shadow_copies(const AppState& state, sqlite3* db,
                             const VersionWorkspaceConfig& config,
                             std::vector<ManagedFileRecord>& files) {
  const std::string& id = config.workspace_folder_id;
  for (auto& file : files) {
    const auto target = shadow_file_path(config.shadow_prefix, file.relative_path);
    // A row whose path cannot be kept stays where it is.
    if (file.shadow_path == target || !is_safe_repository_path(target)) continue;
    // The stored path goes first, then the layout named by the folder id. The recorded content
    // hash goes along with each move.
    for (const auto& source : {file.shadow_path, shadow_file_path(id, file.relative_path)}) {
      if (auto moved = move_shadow_file(state, source, target, file.content_hash); !moved) {
        return moved;
      }
    }
    auto now = now_millis();
    if (!now) return fail(now.error());
    // The row follows only after both moves succeeded, so a failed move does not leave it naming
    // the new path.
    if (auto updated = set_managed_shadow_path(db, file.source_path, target, *now); !updated) {
      return updated;
    }
    // The caller builds the manifest from this vector, which would otherwise still list the old
    // location.
    file.shadow_path = target;
  }
  // Runs even when no file had to move, so a manifest left under the folder id is still brought
  // along.
  return move_shadow_file(state, manifest_repository_path(id),
                          manifest_repository_path(config.shadow_prefix));
}

Status sync_version_workspace_configs(const AppState& state) {
  // The transaction covers the rows alone; files moved or written in the shadow tree are not part
  // of it.
  return in_transaction(state, [&](sqlite3* db) -> Status {
    auto folders = workspace::list_workspace_folders(db);
    if (!folders) return fail(folders.error());
    auto files = list_managed_files(db);
    if (!files) return fail(files.error());
    // The rows come by folder id, then relative path: one run per folder.
    std::map<std::string, std::vector<ManagedFileRecord>> by_folder;
    // Each group keeps the query's order by relative path, which gives the manifest comparison a
    // stable order to work with.
    for (auto& file : *files) by_folder[file.workspace_folder_id].push_back(std::move(file));
    for (auto& [id, folder_files] : by_folder) {
      const auto folder = std::find_if(folders->begin(), folders->end(),
                                       [&](const auto& live) { return live.id == id; });
      // Files whose folder is no longer live are passed over: their rows, copies and manifest stay
      // as they are.
      if (folder == folders->end()) continue;
      auto now = now_millis();
      if (!now) return fail(now.error());
      auto config = upsert_version_workspace_config(db, *folder, *now);
      if (!config) return fail(config.error());
      if (auto realigned = realign_shadow_copies(state, db, *config, folder_files); !realigned) {
        return realigned;
      }
      if (auto written = write_manifest_of(state, *config, folder_files); !written) return written;
    }
    return {};
  });
}

}  // namespace mendrel::version_manager
