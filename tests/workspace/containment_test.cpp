/*
 * Checks which paths count as inside a workspace folder. The first test needs no fixture, as it
 * compares plain strings. The second builds real folders, registers them as rows and asks both the
 * lookup over the listed folders and the guard that approves a target folder on disk.
 */
#include "workspace/containment.h"

#include "fixture.h"

namespace mendrel::workspace {
namespace {

using testing::WorkspaceTest;

// Components are compared, not characters: "/ws2/a.md" starts with the letters "/ws" but its first
// component is "ws2", so it is outside. Trailing and doubled slashes make no difference; letter
// case does.
TEST(PathIsWithin, ComparesWholeComponents) {
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  };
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

TEST_F(WorkspaceTest, ContainmentAndTargetFolderGuard) {
  const auto outer = make_folder("ws");
  const auto inner = make_folder("ws/inner");
  make_folder("ws2");
  write("ws/inner/a.md");
  execute("INSERT INTO workspace_folders VALUES ('inner', '" + inner.string() +
          "', 'inner', 0, 1, 1), ('outer', '" + outer.string() + "', 'ws', 0, 2, 2)");
  auto folders = list_workspace_folders(state).value();
  ASSERT_EQ(folders.size(), 2u);
  // inner/a.md lies in both registered folders and the nearer one must win; b.md lies in outer
  // alone.
  EXPECT_EQ(containing_workspace_folder(folders, inner / "a.md")->id, "inner");
  EXPECT_EQ(containing_workspace_folder(folders, outer / "b.md")->id, "outer");
  EXPECT_FALSE(containing_workspace_folder(folders, root / "ws2" / "a.md"));

  // The guard returns the resolved path, so "inner/../inner" comes back as inner.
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
  EXPECT_EQ(check_disk_target_folder(state, (outer / "escape").string()).error(),
            "Path is outside the current workspace.");
}

}  // namespace
}  // namespace mendrel::workspace
