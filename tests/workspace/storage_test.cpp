#include "workspace/storage.h"

#include "fixture.h"

namespace mendrel::workspace {
namespace {

using testing::WorkspaceTest;

TEST(PathIsWithin, ComparesWholeComponents) {
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  };
  // Whole components are compared, so "/ws2" is not inside "/ws" although the text begins the
  // same. Extra slashes do not matter, letter case does, and a folder is inside itself.
  const Case cases[] = {
      {"/ws", "/ws", true},        {"/ws", "/ws/a/b.md", true},
      {"/ws", "/ws2/a.md", false}, {"/ws", "/WS/a.md", false},
      {"/ws/", "/ws//a.md", true}, {"/ws", "/w", false},
      {"/ws/notes", "/ws", false}, {"/ws", "mendrel-db://entry/x", false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(path_is_within(test.folder, test.path), test.inside)
        << test.folder << " " << test.path;
  }
}

TEST(VirtualPaths, PrefixesAreExact) {
  EXPECT_TRUE(is_database_path("mendrel-db://entry/x"));
  EXPECT_FALSE(is_database_path("Mendrel-db://entry/x"));
  // Path normalization merges repeated slashes, so a database path that went through it would look
  // like this and no longer be recognised.
  EXPECT_FALSE(is_database_path("mendrel-db:/entry/x"));
  EXPECT_FALSE(is_database_path("mendrel-db:/"));
  EXPECT_EQ(database_root_workspace_id("mendrel-db://root/abc"), "abc");
}

TEST_F(WorkspaceTest, EntryPathsResolveToLiveEntries) {
  add_database_workspace("w1", "Notes");
  // The fourth argument is 0 for a folder and 1 for a file; an empty parent puts the entry at the
  // top level.
  add_entry("f1", "w1", "", 0, "A");
  add_entry("d1", "w1", "f1", 1, "a.md", "text");
  add_entry("gone", "w1", "", 1, "gone.md");
  execute("UPDATE virtual_workspace_entries SET status = 1 WHERE id = 'gone'");
  struct Case {
    const char* path;
    const char* error;  // nullptr: found
  };
  // A wrong prefix is an invalid path, while a right prefix with an unknown id is not found. The
  // empty id falls in the second group, and "d1 " shows that ids are not trimmed.
  const Case cases[] = {
      {"mendrel-db://entry/d1", nullptr},
      {"mendrel-db://entry/", "Database entry not found."},
      {"mendrel-db://entry/gone", "Database entry not found."},
      {"mendrel-db://entry/d1 ", "Database entry not found."},
      {"mendrel-db://root/w1", "Invalid database entry path."},
      {"mendrel-db://entries/d1", "Invalid database entry path."},
      {"Mendrel-db://entry/d1", "Invalid database entry path."},
  };
  for (const auto& test : cases) {
    auto entry = parse_db_entry_path(state, test.path);
    if (test.error == nullptr) {
      ASSERT_TRUE(entry) << test.path << ": " << entry.error();
      EXPECT_EQ(entry->content, "text");
      EXPECT_EQ(entry->parent_id, "f1");
    } else {
      EXPECT_EQ(entry.error(), test.error) << test.path;
    }
  }
  // A live entry of a removed workspace is still found.
  execute("UPDATE virtual_workspaces SET status = 1");
  EXPECT_TRUE(load_db_entry(state, "d1"));
}

TEST_F(WorkspaceTest, TargetsChildrenNamesAndDisplayPaths) {
  add_database_workspace("w1", "Notes");
  add_entry("A", "w1", "", 0, "A");
  add_entry("B", "w1", "A", 0, "B");
  add_entry("x", "w1", "B", 1, "x.md");
  add_entry("small", "w1", "A", 1, "a.md");
  add_entry("big", "w1", "A", 1, "B.md");
  add_entry("zeta", "w1", "A", 0, "zeta");
  add_entry("top", "w1", "", 1, "Notes.md");

  // An unknown workspace id still resolves, so success does not prove that the workspace exists.
  // An absent parent_id means the top level.
  auto root = resolve_database_target_folder(state, "mendrel-db://root/nowhere");
  EXPECT_EQ(root->workspace_id, "nowhere");
  EXPECT_FALSE(root->parent_id);
  auto folder = resolve_database_target_folder(state, "mendrel-db://entry/B");
  EXPECT_EQ(folder->parent_id, "B");
  EXPECT_EQ(resolve_database_target_folder(state, "mendrel-db://entry/x").error(),
            "Target database entry is not a folder.");

  // Folders come before files, and each group is in byte order, so "B.md" precedes "a.md" because
  // capitals have lower codes.
  const auto children = list_database_children(state, "A").value();
  std::vector<std::string> names;
  for (const auto& child : children) names.push_back(child.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "zeta", "B.md", "a.md"}));

  EXPECT_TRUE(find_database_entry_by_name(state, "w1", std::nullopt, "Notes.md").value());
  // The lookup is case-sensitive and covers direct children only: "a.md" lives in A, so the next
  // top-level search misses it.
  EXPECT_FALSE(find_database_entry_by_name(state, "w1", std::nullopt, "notes.md").value());
  EXPECT_FALSE(find_database_entry_by_name(state, "w1", std::nullopt, "a.md").value());
  EXPECT_TRUE(find_database_entry_by_name(state, "w1", "A", "a.md").value());

  // The path follows the parents upwards, from x to B to A, and leaves out the workspace name
  // "Notes".
  EXPECT_EQ(database_entry_display_path(state, load_db_entry(state, "x").value()).value(),
            "A/B/x.md");
  EXPECT_EQ(database_entry_display_path(state, load_db_entry(state, "top").value()).value(),
            "Notes.md");
  // x itself is still live, but one removed ancestor is enough to make its path fail.
  execute("UPDATE virtual_workspace_entries SET status = 1 WHERE id = 'A'");
  EXPECT_EQ(database_entry_display_path(state, load_db_entry(state, "x").value()).error(),
            "Database entry not found.");
  // A damaged, cyclic parent chain still ends.
  execute("UPDATE virtual_workspace_entries SET status = 0, parent_id = 'x' WHERE id = 'A'");
  // x leads to B, B to A and A back to x, so no top-level entry is ever reached and the walk has
  // to end with an error.
  EXPECT_FALSE(database_entry_display_path(state, load_db_entry(state, "x").value()));
}

TEST_F(WorkspaceTest, ContainmentAndTargetFolderGuard) {
  const auto outer = make_folder("ws");
  const auto inner = make_folder("ws/inner");
  make_folder("ws2");
  write("ws/inner/a.md");
  execute("INSERT INTO workspace_folders VALUES ('inner', '" + inner.string() +
          "', 'inner', 0, 1, 1), ('outer', '" + outer.string() + "', 'ws', 0, 2, 2)");
  auto folders = list_workspace_folders(state).value();
  ASSERT_EQ(folders.size(), 2u);
  // The file lies in both folders, and the nested one must win.
  EXPECT_EQ(containing_workspace_folder(folders, inner / "a.md")->id, "inner");
  EXPECT_EQ(containing_workspace_folder(folders, outer / "b.md")->id, "outer");
  EXPECT_FALSE(containing_workspace_folder(folders, root / "ws2" / "a.md"));

  // The result is the resolved path, not the spelling passed in.
  EXPECT_EQ(check_disk_target_folder(state, (outer / "inner" / ".." / "inner").string()).value(),
            inner);
  EXPECT_EQ(check_disk_target_folder(state, (root / "ws2").string()).error(),
            "Path is outside the current workspace.");
  EXPECT_EQ(check_disk_target_folder(state, (inner / "a.md").string()).error(),
            "Target path is not a directory.");
  EXPECT_EQ(check_disk_target_folder(state, (inner / "missing").string()).error(),
            "No such file or directory (os error 2)");
  // A link inside the workspace that leads out of it is outside.
  std::filesystem::create_directory_symlink(root / "ws2", outer / "escape");
  // By its text the path lies in outer, so containment has to be tested on the link's target.
  EXPECT_EQ(check_disk_target_folder(state, (outer / "escape").string()).error(),
            "Path is outside the current workspace.");
}

}  // namespace
}  // namespace mendrel::workspace
