// The exact JSON text of the workspace answers the page reads: keys, types, and
// null against absent, written from the typed records at the command boundary.
#include "fixture.h"

namespace mendrel::workspace::testing {
namespace {

// Compares whole answer texts, so a renamed key, a number sent as text or a null in place of an
// absent key fails. Ids and times that vary between runs must be fixed with SQL before a text is
// compared.
class AnswerText : public CommandTest {
 protected:
  // The compact answer text with the temporary folder written as "{root}".
  std::string text(const std::string& command, Json args = Json::object()) {
    auto outcome = app->invoke(command, std::move(args));
    EXPECT_TRUE(outcome.ok) << command << ": " << outcome.error.dump();
    std::string answer = outcome.json_text;
    // Replaces every occurrence, since the snapshot repeats the folder's path in ids and paths.
    // The loop ends because the replacement does not contain the path it replaces.
    for (std::size_t at; (at = answer.find(root.string())) != std::string::npos;) {
      answer.replace(at, root.string().size(), "{root}");
    }
    return answer;
  }
};

TEST_F(AnswerText, SnapshotOfDiskAndDatabaseNodes) {
  write("ws/a.md", "x");
  make_folder("ws/sub");
  add_database_workspace("w1", "Base");
  // The fourth argument is the kind: 0 comes out as a folder and 1 as a file in the tree below. An
  // empty parent puts the entry directly under the workspace root.
  add_entry("f1", "w1", "", 0, "Plans");
  add_entry("d1", "w1", "f1", 1, "n.md", "hi");
  add_folders({root / "ws"});
  // Without a WHERE this changes every row, which works because a single disk folder was added. In
  // the expected text sub stands before a.md, so folders precede files, and the total of 2 counts
  // a.md on disk and n.md in the database.
  execute("UPDATE workspace_folders SET id = 'ws-1', created_at = 7");

  // A disk file has no children key, a database file has null.
  EXPECT_EQ(
      text("workspace_get"),
      R"({"folders":[{"createdAt":7,"id":"ws-1","name":"ws","path":"{root}/ws"}],)"
      R"("totalMarkdownFiles":2,"tree":[)"
      R"({"children":[{"children":[],"id":"folder:{root}/ws/sub","name":"sub","path":"{root}/ws/sub",)"
      R"("relativePath":"sub","source":"filesystem","type":"folder","workspaceFolderId":"ws-1"},)"
      R"({"id":"file:{root}/ws/a.md","name":"a.md","path":"{root}/ws/a.md","relativePath":"a.md",)"
      R"("source":"filesystem","type":"file","workspaceFolderId":"ws-1"}],)"
      R"("id":"folder:{root}/ws","name":"ws","path":"{root}/ws","relativePath":"",)"
      R"("source":"filesystem","type":"folder","workspaceFolderId":"ws-1"},)"
      R"({"children":[{"children":[{"children":null,"id":"database-entry:d1","name":"n.md",)"
      R"("path":"mendrel-db://entry/d1","relativePath":"Plans/n.md","source":"database",)"
      R"("type":"file","workspaceFolderId":"w1"}],"id":"database-entry:f1","name":"Plans",)"
      R"("path":"mendrel-db://entry/f1","relativePath":"Plans","source":"database",)"
      R"("type":"folder","workspaceFolderId":"w1"}],"id":"database-root:w1","name":"Base",)"
      R"("path":"mendrel-db://root/w1","relativePath":"","source":"database","type":"folder",)"
      R"("workspaceFolderId":"w1"}]})");
}

TEST_F(AnswerText, DocumentsEntriesProvenanceAndMedia) {
  const auto file = write("ws/a.md", "old");
  add_folders({root / "ws"});
  execute("UPDATE workspace_folders SET id = 'ws-1'");
  // The contentHash expected for the text new, both from the save and from the read after it.
  const std::string hash_of_new =
      "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437";
  const std::string hash_of_old(64, '0');  // not the hash of what the file holds

  // Another writer changed the file since the tab read it: the copy is named.
  EXPECT_EQ(
      text("workspace_save_markdown",
           {{"filePath", file.string()}, {"content", "new"}, {"baseContentHash", hash_of_old}}),
      R"({"content":"new","contentHash":")" + hash_of_new +
          R"(","name":"a.md","outsideChangeCopy":{"name":"a (outside change).md",)"
          R"("path":"{root}/ws/a (outside change).md","relativePath":"a (outside change).md"},)"
          R"("path":"{root}/ws/a.md","relativePath":"a.md","workspaceFolderId":"ws-1"})");
  // The same answer as the save, but without outsideChangeCopy: the key is absent when there is no
  // copy to name.
  EXPECT_EQ(text("workspace_read_markdown", {{"filePath", file.string()}}),
            R"({"content":"new","contentHash":")" + hash_of_new +
                R"(","name":"a.md","path":"{root}/ws/a.md","relativePath":"a.md",)"
                R"("workspaceFolderId":"ws-1"})");

  const std::string renamed =
      text("workspace_rename_entry", {{"filePath", file.string()}, {"name", "b.md"}});
  // Just the start is compared, because the snapshot that follows holds a createdAt this test has
  // not fixed.
  EXPECT_TRUE(renamed.starts_with(R"({"path":"{root}/ws/b.md","snapshot":{"folders":[)"))
      << renamed;

  // The key has spaces around it on purpose: it is stored trimmed, so the lookup with a plain k
  // finds it.
  const Json snapshot = {{"documentKey", " k "},        {"documentPath", "/p.md"},
                         {"markdownHash", "h"},         {"snapshotJson", "{}"},
                         {"workspaceFolderId", "ws-1"}, {"workspaceType", "filesystem"}};
  const std::string stored =
      R"({"documentKey":"k","documentPath":"/p.md","markdownHash":"h","snapshotJson":"{}",)"
      R"("workspaceFolderId":"ws-1","workspaceType":"filesystem"})";
  EXPECT_EQ(text("workspace_save_provenance", {{"snapshot", snapshot}}), stored);
  EXPECT_EQ(text("workspace_read_provenance", {{"documentKey", "k"}}), stored);
  // An unknown key is no error; the answer is the JSON value null.
  EXPECT_EQ(text("workspace_read_provenance", {{"documentKey", "none"}}), "null");

  // A web address needs no document, so documentPath may be empty. It comes back unchanged as both
  // path and url, with byteSize 0, and its last part gives the file name.
  EXPECT_EQ(text("workspace_resolve_asset",
                 {{"documentPath", ""}, {"assetPath", "https://example.com/a.png"}}),
            R"({"assetPath":"https://example.com/a.png","byteSize":0,"exists":true,)"
            R"("fileName":"a.png","isExternal":true,"mimeType":"image/png",)"
            R"("url":"https://example.com/a.png"})");
}

}  // namespace
}  // namespace mendrel::workspace::testing
