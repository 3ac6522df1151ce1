/*
 * Checks how the shadow tree is brought in line with the workspace folders. A test plants rows in
 * the database and copies in the tree, runs sync_version_workspace_configs(), then looks at the
 * files, the shadow paths in the rows and the manifest. The rows go in with plain SQL, so stale
 * and hostile paths can be set up too. One test calls write_manifest_of() directly to pin the
 * exact text.
 */
#include "version_manager/config_sync.h"

#include "base/sha256.h"
#include "fixture.h"

namespace mendrel::version_manager::testing {
namespace {

class ConfigSyncTest : public VersionTest {
 protected:
  void SetUp() override {
    VersionTest::SetUp();
    id = add_folder("Notes");
    prefix = "Notes-" + id.substr(0, 8);
  }

  // A managed-file row as an older version recorded it, and its copy there.
  void recorded_at(const std::string& relative, const std::string& shadow_path,
                   const std::string& content) {
    // Only the row is inserted, so a test that needs the copy writes it as well. The relative path
    // doubles as the row's id. Values go into the SQL unescaped, so they must not contain an
    // apostrophe.
    execute(
        "INSERT INTO version_managed_files (id, workspace_folder_id, source_root_path, "
        "source_path, relative_path, shadow_path, content_hash, status, created_at, "
        "updated_at) VALUES ('" +
        relative + "', '" + id + "', '', '" + (root / "Notes" / relative).string() + "', '" +
        relative + "', '" + shadow_path + "', '" + base::sha256_hex(content) + "', 0, 1, 1)");
  }

  std::string id;
  std::string prefix;
};

TEST_F(ConfigSyncTest, OlderLayoutMovesUnderThePrefixKeepingTheRowsContent) {
  const std::string old_files = "workspaces/" + id + "/files/";
  recorded_at("a.md", old_files + "a.md", "a");
  write(std::filesystem::relative(shadow(old_files + "a.md"), root).string(), "a");
  // b's row points at a stale path; the copy at the target is older than the row.
  recorded_at("b.md", "workspaces/stale/b.md", "b new");
  write(std::filesystem::relative(shadow("workspaces/stale/b.md"), root).string(), "b new");
  // The row holds the hash of "b new", so the stale copy matches it and the one already at the
  // target does not; the matching one must win.
  write(std::filesystem::relative(shadow("workspaces/" + prefix + "/files/b.md"), root).string(),
        "b old");
  write(std::filesystem::relative(shadow("workspaces/" + id + "/manifest.json"), root).string(),
        "{}");

  ASSERT_TRUE(sync_version_workspace_configs(state));

  EXPECT_EQ(read(shadow("workspaces/" + prefix + "/files/a.md")), "a");
  EXPECT_EQ(read(shadow("workspaces/" + prefix + "/files/b.md")), "b new");
  EXPECT_FALSE(std::filesystem::exists(shadow(old_files + "a.md")));
  EXPECT_FALSE(std::filesystem::exists(shadow("workspaces/stale/b.md")));
  EXPECT_FALSE(std::filesystem::exists(shadow("workspaces/" + id + "/manifest.json")));
  EXPECT_EQ(query("SELECT shadow_path FROM version_managed_files ORDER BY relative_path"),
            (std::vector<std::string>{"workspaces/" + prefix + "/files/a.md",
                                      "workspaces/" + prefix + "/files/b.md"}));
  auto manifest = Json::parse(read(shadow("workspaces/" + prefix + "/manifest.json")));
  EXPECT_EQ(manifest["managedFiles"].size(), 2u);
}

TEST_F(ConfigSyncTest, ManifestTextNamesEveryFileWithItsHash) {
  const VersionWorkspaceConfig config{id, "/src/Notes", "Notes", "Notes-1", 0, 1};
  const std::vector<ManagedFileRecord> files = {
      {id, "/src/Notes", "/src/Notes/a.md", "a.md", "workspaces/Notes-1/files/a.md", "h1"},
      {id, "/src/Notes", "/src/Notes/s/b.md", "s/b.md", "workspaces/Notes-1/files/s/b.md", "h2"}};
  ASSERT_TRUE(write_manifest_of(state, config, files));

  std::string text = read(shadow("workspaces/Notes-1/manifest.json"));
  // The key with its quotes, colon and space is 13 characters long, so this is where the number
  // starts. It differs between runs and is replaced up to the next comma.
  const auto time = text.find("\"updatedAt\": ") + 13;
  text.replace(time, text.find(',', time) - time, "{time}");
  // Keys come in alphabetical order, and the text ends in a newline. The raw string is closed once
  // to insert the id.
  EXPECT_EQ(text, R"({
  "displayName": "Notes",
  "managedFiles": [
    {
      "lastContentHash": "h1",
      "relativePath": "a.md",
      "shadowPath": "workspaces/Notes-1/files/a.md",
      "sourcePath": "/src/Notes/a.md"
    },
    {
      "lastContentHash": "h2",
      "relativePath": "s/b.md",
      "shadowPath": "workspaces/Notes-1/files/s/b.md",
      "sourcePath": "/src/Notes/s/b.md"
    }
  ],
  "shadowPrefix": "Notes-1",
  "sourceRootPath": "/src/Notes",
  "updatedAt": {time},
  "workspaceFolderId": ")" +
                      id + R"("
}
)");
}

TEST_F(ConfigSyncTest, ManifestsChangeOnlyWithWhatTheyList) {
  sync(write("Notes/a.md", "a"));
  const auto manifest = shadow("workspaces/" + prefix + "/manifest.json");
  const auto text = read(manifest);
  ASSERT_TRUE(sync_version_workspace_configs(state));
  // The compared text includes updatedAt, so a sync with nothing new must leave the old time in
  // place, or the manifest would show up as changed after it.
  EXPECT_EQ(read(manifest), text);

  // A renamed folder reaches the display name; its files stay where they are.
  execute("UPDATE workspace_folders SET name = 'Renamed'");
  ASSERT_TRUE(sync_version_workspace_configs(state));
  auto renamed = Json::parse(read(manifest));
  EXPECT_EQ(renamed["displayName"], "Renamed");
  // The prefix was made from the first name and has to stay, since the copies already lie under
  // it.
  EXPECT_EQ(renamed["shadowPrefix"], prefix);
  EXPECT_EQ(query("SELECT display_name FROM version_workspace_configs"),
            std::vector<std::string>{"Renamed"});
}

TEST_F(ConfigSyncTest, RemovedFoldersAreLeftAlone) {
  recorded_at("a.md", "workspaces/elsewhere/a.md", "a");
  // Status 1 takes the folder out of the sync. With an active folder this row's path would have
  // been rewritten to lie under the prefix.
  execute("UPDATE workspace_folders SET status = 1");
  ASSERT_TRUE(sync_version_workspace_configs(state));
  EXPECT_TRUE(query("SELECT id FROM version_workspace_configs").empty());
  EXPECT_EQ(query("SELECT shadow_path FROM version_managed_files"),
            std::vector<std::string>{"workspaces/elsewhere/a.md"});
}

TEST_F(ConfigSyncTest, HostileStoredPathsNeverLeaveTheShadowTree) {
  const auto outside = write("outside.md", "keep");
  // Both rows aim at the outside file, one by climbing and one by an absolute path. Their hash
  // matches its text, so the hash gives no reason to leave it alone.
  recorded_at("a.md", "../../../outside.md", "keep");
  recorded_at("b.md", (root / "outside.md").string(), "keep");
  ASSERT_TRUE(sync_version_workspace_configs(state));
  EXPECT_EQ(read(outside), "keep");
  EXPECT_EQ(query("SELECT shadow_path FROM version_managed_files ORDER BY relative_path"),
            (std::vector<std::string>{"workspaces/" + prefix + "/files/a.md",
                                      "workspaces/" + prefix + "/files/b.md"}));
  // A row whose own relative path is hostile stays as it is.
  execute(
      "UPDATE version_managed_files SET relative_path = '../x.md', shadow_path = 's' "
      "WHERE relative_path = 'a.md'");
  // The relative path gives no target under the prefix, so the row is skipped and the sync still
  // succeeds.
  ASSERT_TRUE(sync_version_workspace_configs(state));
  EXPECT_EQ(query("SELECT shadow_path FROM version_managed_files WHERE relative_path = '../x.md'"),
            std::vector<std::string>{"s"});
}

}  // namespace
}  // namespace mendrel::version_manager::testing
