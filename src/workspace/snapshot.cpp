/*
 * Builds one tree out of two sources: disk folders, walked recursively, and database workspaces,
 * each read in one query and then nested in memory. Disk roots come first and database roots
 * follow in order of creation, after which the file nodes of the finished tree are counted. The
 * sources treat failure differently: a disk folder that cannot be listed is left out or shown
 * empty, while a database error fails the whole call.
 */
#include "workspace/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "base/paths.h"
#include "workspace/database_entries.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {

// Build and tool output folders that never hold the user's documents.
constexpr std::array<std::string_view, 7> kSkippedFolders = {
    "out", ".git", "dist", ".next", ".turbo", "release", "node_modules"};

// One name in a directory with its own kind. A symbolic link to a folder is marked as a link and
// not as a directory, because the link's target is not examined.
struct ListedEntry {
  std::string name;
  bool is_directory = false;
  bool is_link = false;
};

Result<std::vector<ListedEntry>> list_directory(const std::string& directory) {
  struct Closer {
    void operator()(DIR* handle) const { closedir(handle); }
  };
  // The handle is closed on each way out of the function; a failed opendir leaves the pointer
  // null, and the deleter is then not called.
  std::unique_ptr<DIR, Closer> dir(opendir(directory.c_str()));
  if (!dir) return fail(io_error_text(errno));
  std::vector<ListedEntry> entries;
  while (const dirent* item = readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    ListedEntry entry{std::string(name), item->d_type == DT_DIR, item->d_type == DT_LNK};
    // Some file systems do not report the kind in the directory entry, so it is looked up without
    // following links. An entry that cannot be examined, for instance because it has just been
    // deleted, is left out.
    if (item->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (fstatat(dirfd(dir.get()), item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entry.is_directory = S_ISDIR(info.st_mode);
      entry.is_link = S_ISLNK(info.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

using TreeNodes = std::vector<WorkspaceTreeNode>;

// The walk below one directory; `relative` is the directory's path below the root.
TreeNodes scan_listed(const std::vector<ListedEntry>& listed, const std::string& directory,
                      const std::string& relative, const std::string& workspace_folder_id);

TreeNodes scan_directory(const std::string& directory, const std::string& relative,
                         const std::string& workspace_folder_id) {
  auto listed = list_directory(directory);
  // A subfolder that cannot be listed appears as an empty folder, so it does not cost the rest of
  // the tree.
  if (!listed) return {};
  return scan_listed(*listed, directory, relative, workspace_folder_id);
}

TreeNodes scan_listed(const std::vector<ListedEntry>& unsorted, const std::string& directory,
                      const std::string& relative, const std::string& workspace_folder_id) {
  auto listed = unsorted;
  // Folders come before files, and names within each group are compared byte for byte: the folder
  // "b" precedes "Z.md", which precedes "a.md".
  std::stable_sort(listed.begin(), listed.end(), [](const ListedEntry& a, const ListedEntry& b) {
    const bool a_folder = a.is_directory && !a.is_link;
    const bool b_folder = b.is_directory && !b.is_link;
    if (a_folder != b_folder) return a_folder;
    return a.name < b.name;
  });
  TreeNodes nodes;
  for (const auto& entry : listed) {
    // Skipping links also keeps the recursion finite, since a link to a parent folder would lead
    // round in a circle.
    if (entry.is_link) continue;
    // The name as read from disk builds the path that is opened next, while the node carries the
    // converted texts.
    const std::string child = directory + "/" + entry.name;
    const std::string name = path_component_text(entry.name);
    const std::string child_relative = relative.empty() ? name : relative + "/" + name;
    const std::string path = path_to_string(child);
    if (entry.is_directory) {
      // The exact name is compared at each depth below the starting directory. The starting
      // directory itself is not tested, so a root named "dist" is still scanned.
      if (std::ranges::find(kSkippedFolders, entry.name) != kSkippedFolders.end()) continue;
      // The subfolder is scanned while its node is being built. A folder without Markdown files
      // keeps its node with an empty list.
      nodes.push_back({"folder:" + path, name, "folder", "filesystem", path, child_relative,
                       workspace_folder_id,
                       scan_directory(child, child_relative, workspace_folder_id)});
    } else if (is_markdown_file_name(entry.name)) {
      nodes.push_back({"file:" + path, name, "file", "filesystem", path, child_relative,
                       workspace_folder_id, std::nullopt});
    }
  }
  return nodes;
}

}  // namespace

Result<TreeNodes> scan_folder_tree(const std::string& root, const std::string& directory,
                                   const std::string& workspace_folder_id) {
  auto listed = list_directory(directory);
  if (!listed) return fail(listed.error());
  // The nodes' relative paths count from the root even when the scan starts lower: with root "/w"
  // and directory "/w/a", the file "b.md" becomes "a/b.md".
  const std::string relative = relative_path_in_folder(root, directory).value_or("");
  return scan_listed(*listed, directory, relative, workspace_folder_id);
}

namespace {

using ChildrenByParent = std::map<std::optional<std::string>, std::vector<DatabaseEntry>>;

// Entries without a parent are stored under the empty key, where the descent begins. An entry
// whose parent is not among the live ones is not reached and so does not appear.
TreeNodes database_nodes(const ChildrenByParent& children,
                         const std::optional<std::string>& parent_id,
                         const std::string& parent_display) {
  TreeNodes nodes;
  auto found = children.find(parent_id);
  if (found == children.end()) return nodes;
  for (const auto& entry : found->second) {
    const std::string display =
        parent_display.empty() ? entry.name : parent_display + "/" + entry.name;
    // For a document this stays empty and becomes a present but empty inner value in the node,
    // which is how null differs from a missing key.
    std::optional<TreeNodes> below;
    if (entry.is_folder()) below = database_nodes(children, entry.id, display);
    nodes.push_back({"database-entry:" + entry.id, entry.name,
                     entry.is_folder() ? "folder" : "file", "database", entry.path(), display,
                     entry.workspace_id, std::move(below)});
  }
  return nodes;
}

// The whole workspace is read with one query and grouped by parent in memory.
Result<TreeNodes> database_workspace_nodes(sqlite3* db, const std::string& workspace_id) {
  auto statement = db::Statement::prepare(
      db, "SELECT " + std::string(kEntryColumns) +
              " FROM virtual_workspace_entries WHERE workspace_id = ?1 AND status = 0 "
              "ORDER BY entry_type ASC, name ASC");
  if (!statement) return fail(statement.error());
  statement->bind(1, workspace_id);
  auto entries = collect_entries(*statement);
  if (!entries) return fail(entries.error());
  ChildrenByParent children;
  // The query's order survives the grouping, because entries are appended to their parent's list
  // as they arrive. The map copies the parent id before the entry is moved.
  for (auto& entry : *entries) children[entry.parent_id].push_back(std::move(entry));
  return database_nodes(children, std::nullopt, "");
}

}  // namespace

std::int64_t count_tree_files(const TreeNodes& nodes) {
  std::int64_t count = 0;
  for (const auto& item : nodes) {
    if (item.type == "file") {
      ++count;
    } else if (item.children && *item.children) {
      count += count_tree_files(**item.children);
    }
  }
  return count;
}

Result<WorkspaceSnapshot> build_workspace_tree(const AppState& state) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  sqlite3* db = *connection;
  auto folders = list_workspace_folders(db);
  if (!folders) return fail(folders.error());
  TreeNodes tree;
  for (const auto& folder : *folders) {
    auto children = scan_folder_tree(folder.folder_path, folder.folder_path, folder.id);
    if (!children) continue;  // a folder gone from disk keeps its row but shows no root
    tree.push_back({"folder:" + folder.folder_path, folder.name, "folder", "filesystem",
                    folder.folder_path, "", folder.id, std::move(*children)});
  }
  auto statement = db::Statement::prepare(
      db, "SELECT id, name FROM virtual_workspaces WHERE status = 0 ORDER BY created_at ASC");
  if (!statement) return fail(statement.error());
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string id = statement->text(0);
    auto children = database_workspace_nodes(db, id);
    if (!children) return fail(children.error());
    // The outer statement has not stepped since the id was read, so its name column still belongs
    // to this workspace although another query has run in between.
    tree.push_back({"database-root:" + id, statement->text(1), "folder", "database",
                    database_root_path(id), "", id, std::move(*children)});
  }
  const std::int64_t total = count_tree_files(tree);
  return WorkspaceSnapshot{std::move(*folders), total, std::move(tree)};
}

}  // namespace mendrel::workspace
