/*
 * Decides whether a disk path belongs to the workspace by comparing it with the live rows of
 * workspace_folders. The checks that take an AppState read those rows again on each call, so they
 * hold no list that could go stale. The guards build on one another: a path is made canonical,
 * matched against the folders and, for a target folder, also tested as a directory. A failed query
 * comes back as an error, distinct from the answer that the path is outside.
 */
#include "workspace/containment.h"

#include "base/paths.h"
#include "workspace/database_entries.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {

const std::string kOutsideWorkspace = "Path is outside the current workspace.";

}  // namespace

Result<std::vector<WorkspaceFolderRow>> list_workspace_folders(sqlite3* db) {
  auto statement = db::Statement::prepare(
      db,
      "SELECT id, name, folder_path, created_at FROM workspace_folders WHERE status = 0 "
      "ORDER BY created_at ASC");
  if (!statement) return fail(statement.error());
  std::vector<WorkspaceFolderRow> rows;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    // A step gives an error or a bool that turns false once the rows run out, so a workspace
    // without folders yields an empty list, not a failure.
    if (!*row) return rows;
    rows.push_back(
        {statement->text(0), statement->text(1), statement->text(2), statement->int64(3)});
  }
}

Result<std::vector<WorkspaceFolderRow>> list_workspace_folders(const AppState& state) {
  return with_connection(state, [](sqlite3* db) { return list_workspace_folders(db); });
}

bool path_is_within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  return relative_path_in_folder(folder, path).has_value();
}

std::optional<WorkspaceFolderRow> containing_workspace_folder(
    const std::vector<WorkspaceFolderRow>& folders, const std::filesystem::path& path) {
  // List order decides, not depth: with /a listed before /a/b, the file /a/b/c.md is matched to
  // /a.
  for (const auto& folder : folders) {
    if (path_is_within(folder.folder_path, path)) return folder;
  }
  return std::nullopt;
}

Result<bool> is_inside_workspace_folders(const AppState& state, const std::filesystem::path& path) {
  if (is_database_path(path.native())) return false;
  auto folders = list_workspace_folders(state);
  if (!folders) return fail(folders.error());
  return containing_workspace_folder(*folders, path).has_value();
}

Result<std::filesystem::path> canonical_path_in_workspace(const AppState& state,
                                                          const std::string& path) {
  // The folder rows hold canonical paths, so the text must be canonical before the two are
  // compared.
  auto canonical = canonicalize_path(path);
  if (!canonical) return fail(canonical.error());
  auto inside = is_inside_workspace_folders(state, *canonical);
  if (!inside) return fail(inside.error());
  if (!*inside) return fail(kOutsideWorkspace);
  return canonical;
}

Status refuse_workspace_folder_itself(const AppState& state,
                                      const std::filesystem::path& canonical) {
  auto folders = list_workspace_folders(state);
  if (!folders) return fail(folders.error());
  for (const auto& folder : *folders) {
    // The relative path is empty only for the folder itself. For /w/docs, the path /w/docs gives
    // "" and is refused, while /w/docs/a.md gives "a.md" and passes. A path outside gives no value
    // and passes too, so containment has to be checked separately.
    if (relative_path_in_folder(folder.folder_path, canonical) == std::string()) {
      return fail(
          "A workspace folder cannot be renamed, moved, duplicated or deleted. Remove it from the "
          "workspace instead.");
    }
  }
  return {};
}

Result<std::filesystem::path> check_disk_target_folder(const AppState& state,
                                                       const std::string& path) {
  auto folder = canonical_path_in_workspace(state, path);
  if (!folder) return fail(folder.error());
  if (!is_directory_path(*folder)) return fail("Target path is not a directory.");
  return folder;
}

}  // namespace mendrel::workspace
