/*
 * Compares what the shadow tree holds now with the hashes recorded at the last commit, and checks
 * the changes listed from that. The tests put documents into the tree with sync, record a state
 * with commit, and read the listing through changes(), which turns it into short lines.
 * commit_all() takes over every listed change, so a test can go through several rounds. The last
 * two tests need no workspace.
 */
#include "version_manager/changes.h"

#include "base/sha256.h"
#include "fixture.h"

namespace mendrel::version_manager::testing {
namespace {

class ChangesTest : public VersionTest {
 protected:
  void SetUp() override {
    VersionTest::SetUp();
    id = add_folder("Notes");
    // The folder's part of a shadow path is its name, a hyphen and the first eight characters of
    // its id: an id of 0123456789ab gives Notes-01234567.
    prefix = "Notes-" + id.substr(0, 8);
    files = "workspaces/" + prefix + "/files/";
    manifest = "workspaces/" + prefix + "/manifest.json";
  }

  // The changes as "kind shadowPath" lines.
  std::vector<std::string> changes() {
    auto listed = list_managed_changes(state);
    EXPECT_TRUE(listed) << listed.error();
    std::vector<std::string> lines;
    for (const auto& change : listed.value_or(std::vector<ManagedChange>{})) {
      lines.push_back(change.kind + " " + change.shadow_path);
    }
    return lines;
  }

  // Commits every listed change with what the shadow tree holds now, as a push does.
  void commit_all() {
    // Starting from the earlier state keeps the hashes of unchanged paths, which the listing does
    // not mention.
    auto committed = load_version_local_state(state)->committed_files;
    const auto listed = list_managed_changes(state).value();
    for (const auto& change : listed) {
      if (change.kind == "deleted") {
        committed.erase(change.shadow_path);
      } else {
        committed[change.shadow_path] = base::sha256_hex(read(shadow(change.shadow_path)));
      }
    }
    commit(committed);
  }

  std::string id, prefix, files, manifest;
};

using Lines = std::vector<std::string>;

TEST_F(ChangesTest, ListsAddedModifiedAndDeletedAgainstTheCommittedState) {
  EXPECT_EQ(changes(), Lines{});

  // b.md goes in first, so the sorted result below cannot come from the order of syncing.
  sync(write("Notes/b.md", "b"));
  sync(write("Notes/a.md", "a"));
  // Ascending repository path: a folder's manifest after its files.
  EXPECT_EQ(changes(),
            (Lines{"added " + files + "a.md", "added " + files + "b.md", "added " + manifest}));

  commit_all();
  EXPECT_EQ(changes(), Lines{});

  write("Notes/a.md", "a2");
  sync(root / "Notes/a.md");
  // Only the shadow copy goes; the source document and its row stay, yet the path counts as
  // deleted.
  std::filesystem::remove(shadow(files + "b.md"));
  // The manifest lists each file's hash.
  EXPECT_EQ(changes(), (Lines{"modified " + files + "a.md", "deleted " + files + "b.md",
                              "modified " + manifest}));

  // Saved back to its committed text, a document is unchanged again.
  write("Notes/a.md", "a");
  sync(root / "Notes/a.md");
  EXPECT_EQ(changes(), (Lines{"deleted " + files + "b.md", "modified " + manifest}));

  commit_all();
  EXPECT_EQ(changes(), Lines{});
  EXPECT_FALSE(load_version_local_state(state)->committed_files.contains(files + "b.md"));
}

TEST_F(ChangesTest, CommittedPathsWithoutRowsKeepTheirPlace) {
  sync(write("Notes/a.md", "a"));
  commit_all();
  // The folder leaves the workspace: its committed copies count as unchanged.
  ASSERT_TRUE(workspace::remove_folder(state, id));
  EXPECT_EQ(changes(), Lines{});

  auto committed = load_version_local_state(state)->committed_files;
  committed["workspaces/Gone-1/files/x/files/y.md"] = base::sha256_hex("y");
  committed["workspaces/Gone-1/manifest.json"] = base::sha256_hex("m");
  commit(committed);
  auto listed = list_managed_changes(state).value();
  ASSERT_EQ(listed.size(), 2u);
  // With no row to consult, the file path and folder id are empty, and the relative path comes
  // from the shadow path, cut at the first files folder.
  EXPECT_EQ(Json(listed[0]), (Json{{"filePath", ""},
                                   {"kind", "deleted"},
                                   {"relativePath", "x/files/y.md"},
                                   {"shadowPath", "workspaces/Gone-1/files/x/files/y.md"},
                                   {"workspaceFolderId", ""}}));
  EXPECT_EQ(listed[1].relative_path, "manifest.json");
}

TEST_F(ChangesTest, HostilePathsAreLeftOutOfTheListing) {
  const auto outside = write("secret.md", "s");
  sync(write("Notes/a.md", "a"));
  std::map<std::string, std::string> committed;
  const std::string hostile[] = {"../../../secret.md",
                                 outside.string(),
                                 "workspaces//a.md",
                                 "workspaces/./a.md",
                                 "workspaces/a\\b.md",
                                 "c:/x.md",
                                 ""};
  for (const auto& path : hostile) committed[path] = "0";
  commit(committed);
  // A row edited to point outside the tree.
  execute(
      "UPDATE version_managed_files SET relative_path = '../../../secret.md', "
      "shadow_path = '../../../secret.md'");
  auto listed = list_managed_changes(state);
  ASSERT_TRUE(listed) << listed.error();
  // Only the folder's manifest: no hostile committed path is listed as deleted, nor the row.
  ASSERT_EQ(listed->size(), 1u);
  // The copy of a.md was synced into the tree, but its edited row no longer names it, so it is
  // missing from the listing too.
  EXPECT_EQ(listed->front().kind + " " + listed->front().shadow_path, "added " + manifest);
  EXPECT_EQ(read(outside), "s");
}

TEST_F(ChangesTest, NoShadowTreeMeansNoChangesWhateverTheState) {
  // write() takes a path relative to root, hence the conversion. The state names a committed file,
  // which would count as deleted if the tree existed.
  write(
      std::filesystem::relative(version_manager_dir(state), root).string() + "/version-state.json",
      "{\"committed_files\": {\"workspaces/x/files/a.md\": \"1\"}}");
  EXPECT_EQ(changes(), Lines{});
}

TEST(CommitMessage, TrimsOrFallsBack) {
  // Trimming covers Unicode spaces as well as ASCII ones: U+3000, U+00A0 and U+2003 go at the
  // ends, while the two spaces inside a text stay.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Update Mendrel markdown versions"},
      {" \t\n\u3000", "Update Mendrel markdown versions"},
      {"  Fix typo \n", "Fix typo"},
      {"\u00a0Notes\u2003", "Notes"},
      {"a  b", "a  b"},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(commit_message_or_default(message), expected) << message;
  }
}

TEST(ParseShadowPath, SplitsAtTheFirstFilesFolder) {
  EXPECT_EQ(parse_shadow_path("workspaces/p/files/files/a.md").relative_path, "files/a.md");
  EXPECT_EQ(parse_shadow_path("workspaces/p/manifest.json").relative_path, "manifest.json");
  // A path outside workspaces/ gets manifest.json even though it has a files folder.
  EXPECT_EQ(parse_shadow_path("other/p/files/a.md").relative_path, "manifest.json");
}

}  // namespace
}  // namespace mendrel::version_manager::testing
