// Workspace folders, database workspaces and the snapshot, through the commands.
#include <unistd.h>

#include "fixture.h"

namespace mendrel::workspace {
namespace {

using testing::CommandTest;
using testing::node_names;

TEST_F(CommandTest, EmptyWorkspaceSnapshot) {
  EXPECT_EQ(ok("workspace_get"), Json::parse(R"({"folders":[],"totalMarkdownFiles":0,"tree":[]})"));
}

// Paths are resolved before they are stored, so different spellings of a folder share one row, and
// a removed folder keeps its row for a later return.
TEST_F(CommandTest, AddingFoldersStoresCanonicalPathsAndRevivesRemovedRows) {
  const auto ws = make_folder("ws");
  write("not-a-folder.md");
  // Three paths give one folder: the first two resolve to the same place, and the plain file is
  // passed over without an error.
  auto snapshot = add_folders({ws / ".", ws, root / "not-a-folder.md"});
  ASSERT_EQ(snapshot["folders"].size(), 1u);
  const Json folder = snapshot["folders"][0];
  EXPECT_EQ(folder["path"], ws.string());
  EXPECT_EQ(folder["name"], "ws");

  // The list is worked through in order and is not undone on failure. "first" is stored, "missing"
  // stops the command and "never" is not reached, so two folders are counted next: ws and first.
  EXPECT_EQ(
      error("workspace_add_folders", {{"folderPaths",
                                       {make_folder("first").string(), (root / "missing").string(),
                                        make_folder("never").string()}}}),
      "No such file or directory (os error 2)");
  EXPECT_EQ(ok("workspace_get")["folders"].size(), 2u);
  // The root directory has no last component that could serve as the folder's name.
  EXPECT_EQ(error("workspace_add_folders", {{"folderPaths", {"/"}}}), "Invalid path name.");
  EXPECT_EQ(ok("workspace_add_folders", {{"folderPaths", Json::array()}})["folders"].size(), 2u);

  // Removing and adding again brings back the same id and place.
  ok("workspace_remove_folder", {{"workspaceFolderId", folder["id"]}});
  EXPECT_EQ(ok("workspace_get")["folders"].size(), 1u);
  auto revived = add_folders({ws});
  // Index 0 matters: the revived folder comes before "first" again instead of joining the end of
  // the list.
  EXPECT_EQ(revived["folders"][0]["id"], folder["id"]);
  EXPECT_EQ(revived["folders"][0]["createdAt"], folder["createdAt"]);
}

TEST_F(CommandTest, SnapshotScansMarkdownFilesInDrawingOrder) {
  const auto ws = make_folder("ws");
  for (const char* name :
       {"a.MD", "b.Md", "B.md", "c.markdown", "d.txt", "noext", ".md", "out.md", "zeta/x.md",
        "Release/r.md", ".github/g.md", "node_modules/n.md", ".git/g.md", "out/o.md",
        "release/r.md", "dist/d.md", ".next/n.md", ".turbo/t.md"}) {
    write("ws/" + std::string(name), "x");
  }
  make_folder("ws/empty");
  make_folder("linked");
  write("linked/l.md");
  // Neither this link to a folder nor the link to a file below it may appear in the tree.
  std::filesystem::create_directory_symlink(root / "linked", ws / "link");
  std::filesystem::create_symlink(root / "linked" / "l.md", ws / "l.md");

  auto snapshot = add_folders({ws});
  // tree and the references taken from it point into snapshot, so they must not be used once
  // snapshot is assigned again further down.
  const Json& tree = snapshot["tree"];
  ASSERT_EQ(tree.size(), 1u);
  const Json& top = tree[0];
  EXPECT_EQ(top["id"], "folder:" + ws.string());
  EXPECT_EQ(top["relativePath"], "");
  EXPECT_EQ(top["source"], "filesystem");
  // Folders come before files, and capitals sort before small letters in each group. "Release" is
  // kept although "release" is skipped, so the skipped names match by exact case, and "out.md" is
  // kept because the skipping concerns folders. ".md" alone does not count as a markdown file.
  EXPECT_EQ(node_names(top["children"]),
            (std::vector<std::string>{".github", "Release", "empty", "zeta", "B.md", "a.MD", "b.Md",
                                      "out.md"}));
  const Json& zeta = top["children"][3];
  EXPECT_EQ(zeta["children"][0]["relativePath"], "zeta/x.md");
  EXPECT_EQ(zeta["children"][0]["id"], "file:" + (ws / "zeta" / "x.md").string());
  EXPECT_EQ(zeta["children"][0]["workspaceFolderId"], top["workspaceFolderId"]);
  EXPECT_FALSE(zeta["children"][0].contains("children"));
  // An empty folder has an empty list of children, whereas the file above has no such key at all.
  EXPECT_EQ(top["children"][2]["children"], Json::array());
  // Four files at the top, B.md, a.MD, b.Md and out.md, plus one each in .github, Release and
  // zeta.
  EXPECT_EQ(snapshot["totalMarkdownFiles"], 7);

  // A nested folder is a second root; its files count twice.
  snapshot = add_folders({ws / "zeta"});
  EXPECT_EQ(snapshot["tree"].size(), 2u);
  // The 7 from ws plus x.md once more through the second root.
  EXPECT_EQ(snapshot["totalMarkdownFiles"], 8);

  // A folder gone from disk keeps its entry in `folders` but has no root.
  std::filesystem::rename(ws / "zeta", root / "zeta-moved");
  snapshot = ok("workspace_get");
  EXPECT_EQ(snapshot["folders"].size(), 2u);
  EXPECT_EQ(snapshot["tree"].size(), 1u);
}

TEST_F(CommandTest, DatabaseWorkspacesInTheSnapshot) {
  auto created = ok("workspace_create_database_workspace", {{"name", "  Notes  "}});
  const std::string root_path = created["path"];
  // Asserted, not just expected, because substr(18) throws when the string is shorter than that.
  ASSERT_TRUE(root_path.starts_with("mendrel-db://root/"));
  const std::string id = root_path.substr(18);
  const Json& node = created["snapshot"]["tree"][0];
  // The same id appears in three places: behind "database-root:", at the end of the path and as
  // workspaceFolderId. The name has lost its outer spaces.
  EXPECT_EQ(node, Json::parse(R"({"children":[],"id":"database-root:)" + id +
                              R"(","name":"Notes","path":")" + root_path +
                              R"(","relativePath":"","source":"database","type":"folder",)"
                              R"("workspaceFolderId":")" +
                              id + R"("})"));
  // Blank names, both kinds of slash, the parent folder and a drive prefix are refused on every
  // platform, not only where the file system would object.
  for (const char* name : {"", "   ", "a/b", "a\\b", "..", "C:x"}) {
    EXPECT_EQ(error("workspace_create_database_workspace", {{"name", name}}),
              "Invalid file or folder name.")
        << name;
  }

  add_entry("f", id, "", 0, "Folder");
  add_entry("d", id, "f", 1, "doc.md");
  add_entry("t", id, "", 1, "top.md");
  auto snapshot = ok("workspace_get");
  const Json& children = snapshot["tree"][0]["children"];
  EXPECT_EQ(node_names(children), (std::vector<std::string>{"Folder", "top.md"}));
  // The relative path is put together from the names of the entries, while the node id uses the
  // row id.
  EXPECT_EQ(children[0]["children"][0]["relativePath"], "Folder/doc.md");
  EXPECT_EQ(children[0]["children"][0]["id"], "database-entry:d");
  EXPECT_EQ(children[1]["children"], nullptr);
  EXPECT_EQ(snapshot["totalMarkdownFiles"], 2);

  // Removing the workspace retires its media and provenance; its entries stay live.
  execute("INSERT INTO virtual_workspace_assets VALUES ('m', '" + id +
          "', 'd', 'a.png', 'a.png', 'image/png', 1, x'00', 0, 1, 1);"
          "INSERT INTO document_provenance_snapshots VALUES ('p', 'database:d', 2, "
          "'mendrel-db://entry/d', '" +
          id + "', 'h', '{}', 0, 1, 1)");
  EXPECT_EQ(ok("workspace_remove_folder", {{"workspaceFolderId", id}})["tree"], Json::array());
  EXPECT_EQ(query("SELECT status FROM virtual_workspace_assets"), std::vector<std::string>{"1"});
  EXPECT_EQ(query("SELECT status FROM document_provenance_snapshots"),
            std::vector<std::string>{"1"});
  // An entry's own status therefore does not tell whether it can be reached. Code that starts from
  // an entry also has to look at its workspace.
  EXPECT_EQ(query("SELECT count(*) FROM virtual_workspace_entries WHERE status = 0"),
            std::vector<std::string>{"3"});
  // Removing an unknown id is not an error and answers the current snapshot.
  EXPECT_EQ(ok("workspace_remove_folder", {{"workspaceFolderId", "nothing"}})["tree"],
            Json::array());
}

// Version rows refer to the folder by id and have to be retired with it. They are kept with status
// 1, not deleted.
TEST_F(CommandTest, RemovingAFolderRetiresItsVersionRows) {
  const auto ws = make_folder("ws");
  const std::string id = add_folders({ws})["folders"][0]["id"];
  execute(
      "INSERT INTO version_workspace_configs (id, workspace_folder_id, source_root_path, "
      "display_name, shadow_prefix, status, created_at, updated_at) VALUES ('c', '" +
      id +
      "', 'r', 'd', 's', 0, 1, 1);"
      "INSERT INTO version_managed_files (id, workspace_folder_id, source_root_path, source_path, "
      "relative_path, shadow_path, content_hash, status, created_at, updated_at) VALUES ('f', '" +
      id + "', 'r', 'p', 'rel', 'sh', 'h', 0, 1, 1)");
  ok("workspace_remove_folder", {{"workspaceFolderId", id}});
  EXPECT_EQ(query("SELECT status FROM version_workspace_configs"), std::vector<std::string>{"1"});
  EXPECT_EQ(query("SELECT status FROM version_managed_files"), std::vector<std::string>{"1"});
  // Removing a folder from the workspace must leave it alone on disk.
  EXPECT_TRUE(std::filesystem::exists(ws));
}

}  // namespace
}  // namespace mendrel::workspace
