/*
 * Syncs single markdown files from a workspace folder into the shadow tree and checks what that
 * leaves behind: the reply, the copied file, the row in version_managed_files and the folder's
 * manifest. Each test starts with one workspace folder, Notes, whose id gives the start of the
 * expected repository paths. Files are written through the fixture, synced by path, then read back
 * from disk and with SQL. Refusals come in two forms: an unmanaged path gets a successful reply
 * with synced false, while unusable text or names give an error and record nothing.
 */
#include "version_manager/document_sync.h"

#include "fixture.h"

namespace mendrel::version_manager::testing {
namespace {

// Compared as a whole object, so a shadowPath key in the reply, even a null one, would fail the
// test.
const Json kNotManaged = {{"reason", "Only local filesystem markdown files are managed."},
                          {"synced", false}};

class DocumentSyncTest : public VersionTest {
 protected:
  void SetUp() override {
    VersionTest::SetUp();
    id = add_folder("Notes");
    // The folder name, a hyphen and the first eight characters of the id: an id starting 12345678-
    // gives Notes-12345678. Notes needs no change to become a slug, so the name can be used as it
    // stands.
    prefix = "Notes-" + id.substr(0, 8);
  }
  std::string id;
  std::string prefix;
};

TEST_F(DocumentSyncTest, PathsThatAreNoManagedDocumentGetThePlainReply) {
  // A folder with a markdown name: the extension alone must not make a path managed.
  make_folder("Notes/x.md");
  // Begins with the same text as the managed folder, so a comparison of path text without the
  // separator would take its files for ones inside Notes.
  make_folder("Notes2");
  write("Notes/a.markdown", "a");
  write("Notes/a.mdx", "a");
  write("Notes/.md", "a");
  write("Notes2/sibling.md", "a");
  write("outside.md", "a");
  const std::string cases[] = {
      "mendrel-db://entry/e1",
      "mendrel-db://root/w1",
      (root / "Notes/missing.md").string(),
      (root / "Notes/a.markdown").string(),
      (root / "Notes/a.mdx").string(),
      (root / "Notes/.md").string(),
      (root / "Notes/x.md").string(),
      (root / "Notes2/sibling.md").string(),
      (root / "outside.md").string(),
  };
  for (const auto& path : cases) {
    auto reply = version_manager_sync_markdown_file(state, path);
    ASSERT_TRUE(reply) << path << ": " << reply.error();
    EXPECT_EQ(Json(*reply), kNotManaged) << path;
  }
  // The refusal has to come before the first write: neither the folder nor a row may exist
  // afterwards.
  EXPECT_FALSE(std::filesystem::exists(version_manager_dir(state)));
  EXPECT_TRUE(query("SELECT id FROM version_managed_files").empty());
}

TEST_F(DocumentSyncTest, FirstSyncCreatesConfigCopyRowAndManifest) {
  // The upper-case extension counts as markdown, and the CRLF must reach the copy unchanged.
  const auto file = write("Notes/sub/Day One.MD", "# Day\r\n");
  // The dots in the path are resolved before it is stored: the row and the manifest below hold the
  // plain path.
  auto reply =
      version_manager_sync_markdown_file(state, (root / "Notes/./sub/../sub/Day One.MD").string());
  ASSERT_TRUE(reply) << reply.error();
  const std::string shadow_path = "workspaces/" + prefix + "/files/sub/Day One.MD";
  EXPECT_EQ(Json(*reply), (Json{{"shadowPath", shadow_path}, {"synced", true}}));
  EXPECT_EQ(read(shadow(shadow_path)), "# Day\r\n");
  // In SQLite, joining with a NULL gives NULL, so this one string also proves that none of the six
  // columns is NULL.
  EXPECT_EQ(query("SELECT workspace_folder_id || '|' || source_root_path || '|' || source_path || "
                  "'|' || relative_path || '|' || shadow_path || '|' || status FROM "
                  "version_managed_files"),
            std::vector<std::string>{id + "|" + (root / "Notes").string() + "|" + file.string() +
                                     "|sub/Day One.MD|" + shadow_path + "|0"});
  auto manifest = Json::parse(read(shadow("workspaces/" + prefix + "/manifest.json")));
  EXPECT_EQ(manifest["displayName"], "Notes");
  EXPECT_EQ(manifest["shadowPrefix"], prefix);
  EXPECT_EQ(manifest["sourceRootPath"], (root / "Notes").string());
  EXPECT_EQ(manifest["workspaceFolderId"], id);
  EXPECT_TRUE(manifest["updatedAt"].is_number_integer());
  ASSERT_EQ(manifest["managedFiles"].size(), 1u);
  EXPECT_EQ(manifest["managedFiles"][0]["relativePath"], "sub/Day One.MD");
  EXPECT_EQ(manifest["managedFiles"][0]["sourcePath"], file.string());
  EXPECT_EQ(manifest["managedFiles"][0]["lastContentHash"],
            query("SELECT content_hash FROM version_managed_files").at(0));
}

TEST_F(DocumentSyncTest, SyncingAgainKeepsTheRowAndTheUnchangedManifest) {
  const auto file = write("Notes/a.md", "one");
  sync(file);
  // The id and the creation time together show that the row is updated in place; deleting and
  // inserting it again would change the id.
  const auto row = query("SELECT id || created_at FROM version_managed_files");
  const auto manifest = shadow("workspaces/" + prefix + "/manifest.json");
  const auto written = std::filesystem::last_write_time(manifest);
  const auto manifest_text = read(manifest);
  sync(file);
  EXPECT_EQ(query("SELECT id || created_at FROM version_managed_files"), row);
  EXPECT_EQ(read(manifest), manifest_text);
  // The time catches a rewrite with identical bytes, which the text comparison above cannot see.
  EXPECT_EQ(std::filesystem::last_write_time(manifest), written);

  write("Notes/a.md", "two");
  sync(file);
  EXPECT_EQ(read(shadow("workspaces/" + prefix + "/files/a.md")), "two");
  // The manifest carries the content hash, so new text in a document must change it too.
  EXPECT_NE(read(manifest), manifest_text);
  // Only the copies and the manifest: no temporary files stay behind.
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(shadow_repository_root(state))) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename());
  }
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "manifest.json"}));
}

TEST_F(DocumentSyncTest, TextThatIsNotUtf8RecordsNothing) {
  const auto file = write("Notes/bad.md", "\xff\xfe");
  auto reply = version_manager_sync_markdown_file(state, file.string());
  EXPECT_EQ(reply.error(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(std::filesystem::exists(shadow_repository_root(state)));
  EXPECT_TRUE(query("SELECT id FROM version_managed_files").empty());
  // The folder's config row must not survive a failed first sync either.
  EXPECT_TRUE(query("SELECT id FROM version_workspace_configs").empty());
}

TEST_F(DocumentSyncTest, NamesAWindowsCheckoutCannotHoldAreRefused) {
  // On a POSIX disk these are ordinary names, so the files can be written; on Windows a backslash
  // separates folders and a colon marks a drive. The last name checks a folder part, e:, and not
  // just the file name.
  for (const std::string name : {"a\\b.md", "c:d.md", "e:/f.md"}) {
    const auto file = write("Notes/" + name, "x");
    auto reply = version_manager_sync_markdown_file(state, file.string());
    EXPECT_EQ(reply.error(), "The path " + name + " cannot be kept in the version repository.");
  }
  EXPECT_TRUE(query("SELECT id FROM version_managed_files").empty());
  EXPECT_FALSE(std::filesystem::exists(shadow_repository_root(state)));
}

TEST_F(DocumentSyncTest, NestedFoldersBelongToTheFolderAddedFirst) {
  const std::string inner = add_folder("Notes/Inner");
  const std::string other = add_folder("Other");
  // The file lies in both Notes and Notes/Inner. Notes was added in SetUp, so it wins and Inner
  // becomes part of the relative path.
  EXPECT_EQ(sync(write("Notes/Inner/x.md", "x")), "workspaces/" + prefix + "/files/Inner/x.md");
  EXPECT_EQ(sync(write("Other/y.md", "y")),
            "workspaces/Other-" + other.substr(0, 8) + "/files/y.md");
  // Adding a folder creates no config row by itself, and Inner never owned a synced file, so it
  // has none.
  EXPECT_EQ(query("SELECT COUNT(*) FROM version_workspace_configs WHERE workspace_folder_id = '" +
                  inner + "'"),
            std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace mendrel::version_manager::testing
