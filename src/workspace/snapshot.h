// The workspace snapshot: the tree the sidebar draws, built afresh on every call
// from the live disk folders (scanned) and the live database workspaces.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "workspace/containment.h"

namespace mendrel::workspace {

using Json = json::Json;

// One node of the tree: a disk root, folder or Markdown file, or a database
// workspace, folder or document.
struct WorkspaceTreeNode {
  std::string id;  // "folder:{path}", "file:{path}", "database-entry:{id}", "database-root:{id}"
  std::string name;
  std::string type;    // "folder" or "file"
  std::string source;  // "filesystem" or "database"
  std::string path;
  std::string relative_path;  // "" for a root
  std::string workspace_folder_id;
  // A folder's nodes; a disk file has no `children` key, a database file has null.
  std::optional<std::optional<std::vector<WorkspaceTreeNode>>> children;

  static constexpr auto json_fields() {
    using R = WorkspaceTreeNode;
    return json::record("WorkspaceTreeNode", json::required("id", &R::id),
                        json::required("name", &R::name), json::required("type", &R::type),
                        json::required("source", &R::source), json::required("path", &R::path),
                        json::required("relativePath", &R::relative_path),
                        json::required("workspaceFolderId", &R::workspace_folder_id),
                        json::optional("children", &R::children));
  }
};

struct WorkspaceSnapshot {
  std::vector<WorkspaceFolderRow> folders;
  std::int64_t total_markdown_files = 0;
  std::vector<WorkspaceTreeNode> tree;

  static constexpr auto json_fields() {
    using R = WorkspaceSnapshot;
    return json::record("WorkspaceSnapshot", json::required("folders", &R::folders),
                        json::required("totalMarkdownFiles", &R::total_markdown_files),
                        json::required("tree", &R::tree));
  }
};

Result<WorkspaceSnapshot> build_workspace_tree(const AppState& state);

// The nodes below `directory` of the disk root `root`.
Result<std::vector<WorkspaceTreeNode>> scan_folder_tree(const std::string& root,
                                                        const std::string& directory,
                                                        const std::string& workspace_folder_id);

// The number of file nodes in a list of nodes.
std::int64_t count_tree_files(const std::vector<WorkspaceTreeNode>& nodes);

}  // namespace mendrel::workspace
