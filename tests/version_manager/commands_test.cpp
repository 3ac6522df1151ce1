// The version commands and the save commands' version step, through the dispatcher.
#include "fixture.h"

namespace mendrel::version_manager::testing {
namespace {

// Commands run by name through ok(), which hands back the result as JSON. Each test starts with
// one workspace folder that is on disk and also registered in the database; the id read back from
// there gives the prefix expected in shadow paths.
class VersionCommandTest : public workspace::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ws = make_folder("Notes");
    add_folders({ws});
    id = query("SELECT id FROM workspace_folders").at(0);
    prefix = "Notes-" + id.substr(0, 8);
  }
  std::filesystem::path ws;
  std::string id, prefix;
};

const Json kUnboundGitHub = {{"account", nullptr},
                             {"configured", false},
                             {"connected", false},
                             {"hasVersionManagementScope", false},
                             {"requiresRebindForVersionManagement", false},
                             {"scopes", Json::array()}};

TEST_F(VersionCommandTest, StatusBeforeAndAfterASave) {
  // A registered folder alone is not enough: until a document is saved there is no shadow
  // repository and no workspace config to report.
  EXPECT_EQ(ok("version_manager_get_status"), (Json{{"changes", Json::array()},
                                                    {"github", kUnboundGitHub},
                                                    {"managedFileCount", 0},
                                                    {"pendingChangeCount", 0},
                                                    {"repository", nullptr},
                                                    {"shadowRepositoryReady", false},
                                                    {"workspaceConfigs", Json::array()}}));

  // The text on disk differs from the one saved next, so the shadow copy read further down can
  // only have come from the save.
  const auto file = write("Notes/a.md", "old");
  ok("workspace_save_markdown", {{"filePath", file.string()}, {"content", "# A\n"}});
  auto status = ok("version_manager_get_status");
  EXPECT_EQ(status["managedFileCount"], 1);
  // One document makes two changes, because the folder's manifest is new as well. The document
  // comes first, since files/ sorts before manifest.json.
  EXPECT_EQ(status["pendingChangeCount"], 2);
  EXPECT_EQ(status["shadowRepositoryReady"], true);
  EXPECT_EQ(status["changes"][0], (Json{{"filePath", file.string()},
                                        {"kind", "added"},
                                        {"relativePath", "a.md"},
                                        {"shadowPath", "workspaces/" + prefix + "/files/a.md"},
                                        {"workspaceFolderId", id}}));
  EXPECT_EQ(status["changes"][1]["shadowPath"], "workspaces/" + prefix + "/manifest.json");
  EXPECT_EQ(status["workspaceConfigs"], (Json::array({{{"displayName", "Notes"},
                                                       {"managedFileCount", 1},
                                                       {"shadowPrefix", prefix},
                                                       {"sourceRootPath", ws.string()},
                                                       {"status", 0},
                                                       {"workspaceFolderId", id}}})));
  EXPECT_EQ(ok("version_manager_list_managed_changes"), status["changes"]);
  // The shadow tree sits under the data folder, next to the workspace folder and not inside it.
  EXPECT_EQ(read(ws.parent_path() / "data/version-manager/repo/workspaces" / prefix / "files/a.md"),
            "# A\n");

  // A saved-as document is versioned too; a database document is not.
  auto saved_as = ok("workspace_save_markdown_as",
                     {{"parentPath", ws.string()}, {"name", "b"}, {"content", "b"}});
  // The count goes from 1 to 2 without an explicit sync, so saving as a new file did the
  // versioning itself.
  EXPECT_EQ(ok("version_manager_get_status")["managedFileCount"], 2);
  // Refusing a database document is an ordinary result with a reason, not a failed command.
  EXPECT_EQ(
      ok("version_manager_sync_markdown_file", {{"filePath", "mendrel-db://entry/x"}}),
      (Json{{"reason", "Only local filesystem markdown files are managed."}, {"synced", false}}));
  EXPECT_EQ(ok("version_manager_sync_markdown_file", {{"filePath", saved_as["path"]}}),
            (Json{{"shadowPath", "workspaces/" + prefix + "/files/b.md"}, {"synced", true}}));
}

TEST_F(VersionCommandTest, StoredRepositoryIsReportedWithItsPage) {
  // Two repositories for the same provider: r2 was updated at 2 and r1 at 1, and r2 is the one
  // reported. Its html_url is NULL, so the page is put together from owner and repo_name, while
  // remote_url is passed on as stored.
  execute(
      "INSERT INTO version_repositories (id, provider, owner, repo_name, remote_url, "
      "html_url, local_path, status, created_at, updated_at) VALUES ('r1', 1, 'old', "
      "'mendrel-version-manager', 'u1', 'h1', 'l1', 0, 1, 1), ('r2', 1, 'octo', "
      "'mendrel-version-manager', 'https://example.test/octo.git', NULL, '/l', 0, 1, 2)");
  EXPECT_EQ(ok("version_manager_get_status")["repository"],
            (Json{{"htmlUrl", "https://github.com/octo/mendrel-version-manager"},
                  {"localPath", "/l"},
                  {"name", "mendrel-version-manager"},
                  {"owner", "octo"},
                  {"private", true},
                  {"remoteUrl", "https://example.test/octo.git"}}));
}

TEST_F(VersionCommandTest, AFailingSyncLeavesTheSaveStandingAndSaysSoOnStandardError) {
  // A file where the version-manager folder belongs: nothing can be created below it.
  write("data/version-manager", "in the way");
  const auto file = write("Notes/a.md", "old");
  ::testing::internal::CaptureStderr();
  // Both saves have to run before GetCapturedStderr(), which ends the capture, and both must still
  // return their normal result.
  auto saved = ok("workspace_save_markdown", {{"filePath", file.string()}, {"content", "new"}});
  auto saved_as = ok("workspace_save_markdown_as",
                     {{"parentPath", ws.string()}, {"name", "b"}, {"content", "b"}});
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(saved["content"], "new");
  EXPECT_EQ(read(file), "new");
  EXPECT_EQ(saved_as["file"]["name"], "b.md");
  // Searching for the message lets other output on standard error pass. Each save command has its
  // own wording, so both are looked for.
  EXPECT_NE(output.find("Mendrel version sync failed after saving markdown: Not a directory "
                        "(os error 20)\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Mendrel version sync failed after saving markdown as: Not a directory "
                        "(os error 20)\n"),
            std::string::npos)
      << output;
  // A failed sync must not leave a row behind, or the file would count as managed with no copy in
  // the shadow tree.
  EXPECT_TRUE(query("SELECT id FROM version_managed_files").empty());
}

}  // namespace
}  // namespace mendrel::version_manager::testing
