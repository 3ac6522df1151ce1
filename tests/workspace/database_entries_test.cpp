#include "workspace/database_entries.h"

#include "fixture.h"

namespace mendrel::workspace {
namespace {

using testing::WorkspaceTest;

// The scheme must match in case and have both slashes. These calls look at the text alone, so the
// id "abc" needs no row behind it.
TEST(VirtualPaths, PrefixesAreExact) {
  EXPECT_TRUE(is_database_path("mendrel-db://entry/x"));
  EXPECT_FALSE(is_database_path("Mendrel-db://entry/x"));
  EXPECT_FALSE(is_database_path("mendrel-db:/entry/x"));
  EXPECT_FALSE(is_database_path("mendrel-db:/"));
  EXPECT_EQ(database_root_workspace_id("mendrel-db://root/abc"), "abc");
}

TEST_F(WorkspaceTest, EntryPathsResolveToLiveEntries) {
  add_database_workspace("w1", "Notes");
  add_entry("f1", "w1", "", 0, "A");
  add_entry("d1", "w1", "f1", 1, "a.md", "text");
  add_entry("gone", "w1", "", 1, "gone.md");
  // The row stays in the table, so the lookup has to filter on status to report it as not found.
  execute("UPDATE virtual_workspace_entries SET status = 1 WHERE id = 'gone'");
  struct Case {
    const char* path;
    const char* error;  // nullptr: found
  };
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
  // The lookup consults the entry's own status and not its workspace's, so a caller that needs a
  // live workspace must check that separately.
  EXPECT_TRUE(parse_db_entry_path(state, "mendrel-db://entry/d1"));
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

  // A root path is taken apart without checking that the workspace exists. The missing parent id
  // stands for the top level.
  auto root = resolve_database_target_folder(state, "mendrel-db://root/nowhere");
  EXPECT_EQ(root->workspace_id, "nowhere");
  EXPECT_FALSE(root->parent_id);
  auto folder = resolve_database_target_folder(state, "mendrel-db://entry/B");
  EXPECT_EQ(folder->parent_id, "B");
  EXPECT_EQ(resolve_database_target_folder(state, "mendrel-db://entry/x").error(),
            "Target database entry is not a folder.");

  auto connection = open_database_connection(state);
  ASSERT_TRUE(connection);
  // The raw handle belongs to connection, which must outlive each use of db, including those
  // inside display_path below.
  sqlite3* db = connection->get();
  const auto children = list_database_children(db, "A").value();
  std::vector<std::string> names;
  for (const auto& child : children) names.push_back(child.name);
  // Folders come before files, and names within each group sort by byte: "B.md" precedes "a.md"
  // because capital B is 0x42 and small a is 0x61.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "zeta", "B.md", "a.md"}));

  EXPECT_TRUE(find_database_entry_by_name(state, "w1", std::nullopt, "Notes.md").value());
  EXPECT_FALSE(find_database_entry_by_name(state, "w1", std::nullopt, "notes.md").value());
  // No parent means the top level, not anywhere: a.md exists, but under A, so it is found just
  // when A is named as the parent.
  EXPECT_FALSE(find_database_entry_by_name(state, "w1", std::nullopt, "a.md").value());
  EXPECT_TRUE(find_database_entry_by_name(state, "w1", "A", "a.md").value());

  const auto display_path = [&](const std::string& id) {
    return database_entry_display_path(db, load_db_entry(db, id).value());
  };
  EXPECT_EQ(display_path("x").value(), "A/B/x.md");
  EXPECT_EQ(display_path("top").value(), "Notes.md");
  execute("UPDATE virtual_workspace_entries SET status = 1 WHERE id = 'A'");
  // The entry x and its parent B are still live; the removed A further up is enough to make the
  // whole path fail.
  EXPECT_EQ(display_path("x").error(), "Database entry not found.");
  // A damaged, cyclic parent chain still ends.
  execute("UPDATE virtual_workspace_entries SET status = 0, parent_id = 'x' WHERE id = 'A'");
  // The parents now run x, B, A, x, so a walk that waits for an entry without a parent would never
  // finish.
  EXPECT_FALSE(display_path("x"));
}

}  // namespace
}  // namespace mendrel::workspace
