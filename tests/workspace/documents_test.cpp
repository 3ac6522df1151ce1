// Deleting to the trash, documents, provenance and watching, through the commands.
#include "workspace/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/read_file.h"
#include "fixture.h"

namespace mendrel::workspace {
namespace {

using testing::CommandTest;

// The trash lives in a fresh data folder on the test disk (GLib reads it once).
const std::filesystem::path& trash_home() {
  // Function statics are set up once, on the first call, so later callers get the same folder and
  // the variable is not set again. The folder lasts until the program ends.
  static mendrel::testing::TempDir home;
  static const bool set = setenv("XDG_DATA_HOME", home.path().c_str(), 1) == 0;
  (void)set;
  return home.path();
}
// Initialising this at namespace scope calls trash_home() ahead of the test bodies, so the
// variable is in place before a deletion makes GLib look for the data folder. Moving the call into
// a test could come too late if another test had used the trash first.
const bool kTrashHomeReady = !trash_home().empty();

// Gives each test a fresh disk folder "ws" registered as a workspace folder, with helpers for
// building provenance snapshots and their keys.
class DocumentTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ws = make_folder("ws");
    add_folders({ws});
  }
  // Builds a complete snapshot that the store accepts, so a test can spoil one member and know
  // that this member caused the refusal.
  Json provenance(const std::string& key, const std::string& path) {
    return {{"documentKey", key},  {"documentPath", path}, {"workspaceFolderId", "w"},
            {"markdownHash", "h"}, {"snapshotJson", "{}"}, {"workspaceType", "filesystem"}};
  }
  // A key is the workspace type, the folder's id and the relative path, joined by colons. The id
  // is read back through workspace_get instead of being assumed, and folders[0] is right as long
  // as ws is the first folder listed.
  std::string key_of(const std::string& relative) {
    return "filesystem:" + ok("workspace_get")["folders"][0]["id"].get<std::string>() + ":" +
           relative;
  }
  std::filesystem::path ws;
};

// Plans_x begins with the same letters as Plans but is not below it, so deleting Plans must leave
// its file and provenance alone.
TEST_F(DocumentTest, DeletingMovesToTheTrashThenRetiresProvenance) {
  ASSERT_TRUE(kTrashHomeReady);
  write("ws/Plans/p.md", "P");
  write("ws/Plans_x/q.md", "Q");
  ok("workspace_save_provenance",
     {{"snapshot", provenance(key_of("Plans/p.md"), (ws / "Plans/p.md").string())}});
  ok("workspace_save_provenance",
     {{"snapshot", provenance(key_of("Plans_x/q.md"), (ws / "Plans_x/q.md").string())}});
  // A refused trash keeps the folder and its provenance.
  std::filesystem::create_directories(trash_home());
  // A regular file where the trash needs a folder makes the move fail, which shows the order of
  // work: provenance may be retired after the move has succeeded, not before.
  std::ofstream(trash_home() / "Trash") << "not a folder";
  EXPECT_FALSE(error("workspace_delete_entry", {{"filePath", (ws / "Plans").string()}}).empty());
  EXPECT_TRUE(std::filesystem::exists(ws / "Plans" / "p.md"));
  EXPECT_EQ(query("SELECT count(*) FROM document_provenance_snapshots WHERE status = 0"),
            std::vector<std::string>{"2"});
  // With the obstacle gone, the same request can succeed and create the trash folder itself.
  std::filesystem::remove(trash_home() / "Trash");

  auto snapshot = ok("workspace_delete_entry", {{"filePath", (ws / "Plans").string()}});
  EXPECT_FALSE(std::filesystem::exists(ws / "Plans"));
  // The trash keeps the content under files and a matching .trashinfo record under info; both are
  // needed for a desktop to restore the entry.
  EXPECT_TRUE(std::filesystem::exists(trash_home() / "Trash" / "files" / "Plans" / "p.md"));
  EXPECT_TRUE(std::filesystem::exists(trash_home() / "Trash" / "info" / "Plans.trashinfo"));
  // The returned snapshot already reflects the deletion: p.md is gone and q.md in Plans_x is the
  // one left.
  EXPECT_EQ(snapshot["totalMarkdownFiles"], 1);
  EXPECT_EQ(ok("workspace_read_provenance", {{"documentKey", key_of("Plans/p.md")}}), nullptr);
  EXPECT_NE(ok("workspace_read_provenance", {{"documentKey", key_of("Plans_x/q.md")}}), nullptr);

  write("outside.md");
  EXPECT_EQ(error("workspace_delete_entry", {{"filePath", (root / "outside.md").string()}}),
            "Path is outside the current workspace.");
  EXPECT_EQ(error("workspace_delete_entry", {{"filePath", (ws / "gone.md").string()}}),
            "No such file or directory (os error 2)");
}

TEST_F(DocumentTest, DeletingDatabaseEntries) {
  const std::string base = ok("workspace_create_database_workspace", {{"name", "B"}})["path"];
  const std::string folder =
      ok("workspace_create_entry",
         {{"parentPath", base}, {"entryType", "folder"}, {"name", "F"}})["path"];
  const std::string doc =
      ok("workspace_create_entry",
         {{"parentPath", folder}, {"entryType", "file"}, {"name", "d"}})["path"];
  ok("workspace_save_provenance", {{"snapshot",
                                    {{"documentKey", "database:" + doc.substr(19)},
                                     {"documentPath", doc},
                                     {"workspaceFolderId", base.substr(18)},
                                     {"markdownHash", "h"},
                                     {"snapshotJson", "[]"},
                                     {"workspaceType", "database"}}}});
  auto snapshot = ok("workspace_delete_entry", {{"filePath", folder}});
  // Index 0 of the tree is the disk folder from SetUp, and index 1 is the database workspace
  // created here.
  EXPECT_EQ(snapshot["tree"][1]["children"], Json::array());
  // Deleting a folder marks its contents too: the two rows are F and the document in it. Rows are
  // kept with status 1, not erased.
  EXPECT_EQ(query("SELECT count(*) FROM virtual_workspace_entries WHERE status = 1"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(query("SELECT status FROM document_provenance_snapshots"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(error("workspace_delete_entry", {{"filePath", folder}}), "Database entry not found.");
  // A workspace root is not an entry, so this command refuses its path instead of deleting the
  // workspace.
  EXPECT_EQ(error("workspace_delete_entry", {{"filePath", base}}), "Invalid database entry path.");
}

// Saving must put back exactly the given bytes and keep the file's permissions, and neither
// reading nor saving may reach beyond Markdown files in the workspace.
TEST_F(DocumentTest, ReadingAndSavingKeepBytesAndModes) {
  const auto file = write("ws/Notes.MD", "old");
  chmod(file.c_str(), 0640);
  // The byte order mark and CRLF line ends would be lost by any step that normalised the text, so
  // they must come back unchanged from both the disk and the read command.
  const std::string text = "\xef\xbb\xbf# Title\r\nline\r\n";
  auto saved = ok("workspace_save_markdown",
                  {{"filePath", (ws / "." / "Notes.MD").string()}, {"content", text}});
  // The request spelled the path with "./" in it; the record gives the plain path, so one file
  // does not appear under two names.
  EXPECT_EQ(saved["path"], file.string());
  EXPECT_EQ(saved["relativePath"], "Notes.MD");
  EXPECT_EQ(read(file), text);
  EXPECT_EQ(ok("workspace_read_markdown", {{"filePath", file.string()}})["content"], text);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // A save that replaces the file by a new one has to carry the mode over, or 0640 would turn into
  // the default mode.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // One name in the folder means that the save left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws), {}), 1);

  write("ws/n.markdown");
  write("outside.md");
  // The byte 0xff cannot occur in UTF-8, so this file must be refused rather than shown with
  // replaced characters that a later save would write back.
  write("ws/bad.md", "\xff");
  EXPECT_EQ(error("workspace_read_markdown", {{"filePath", (ws / "n.markdown").string()}}),
            "The selected file is not an allowed markdown file.");
  EXPECT_EQ(error("workspace_save_markdown",
                  {{"filePath", (ws / "n.markdown").string()}, {"content", ""}}),
            "Only markdown files can be saved.");
  EXPECT_EQ(error("workspace_read_markdown", {{"filePath", (root / "outside.md").string()}}),
            "The selected file is not an allowed markdown file.");
  EXPECT_EQ(error("workspace_save_markdown",
                  {{"filePath", (root / "outside.md").string()}, {"content", ""}}),
            "The selected file is outside the current workspace.");
  EXPECT_EQ(error("workspace_read_markdown", {{"filePath", (ws / "bad.md").string()}}),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(
      error("workspace_save_markdown", {{"filePath", (ws / "none.md").string()}, {"content", ""}}),
      "No such file or directory (os error 2)");
  // Plain saving never creates a file; a document removed in the meantime is reported as missing,
  // and new files go through the save-as command.
  EXPECT_FALSE(std::filesystem::exists(ws / "none.md"));

  // A folder with a Markdown name is no document.
  const auto folder = make_folder("ws/x.md");
  EXPECT_EQ(error("workspace_read_markdown", {{"filePath", folder.string()}}),
            "The selected file is not an allowed markdown file.");
  EXPECT_EQ(error("workspace_save_markdown", {{"filePath", folder.string()}, {"content", "x"}}),
            "Only markdown files can be saved.");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Every name the file system accepts can be saved: the temporary file beside it fits too.
TEST_F(DocumentTest, NamesUpToTheLongestSave) {
  std::string cjk;
  // Each round adds three bytes, so 84 rounds give 252 and ".md" brings the name to 255 bytes, the
  // usual limit for one name on Linux. The limit counts bytes, not characters. The other two names
  // have 240 and 255 bytes.
  for (int n = 0; n < 84; ++n) cjk += "\xe6\x96\x87";
  const std::string names[] = {std::string(237, 'a') + ".md", std::string(252, 'b') + ".md",
                               cjk + ".md"};
  for (const auto& name : names) {
    SCOPED_TRACE(name.size());
    const auto file = write("ws/" + name, "old");
    // The base hash matches the text on disk, so no outside-change copy is due and the folder must
    // end up with a single file.
    auto saved = ok("workspace_save_markdown", {{"filePath", file.string()},
                                                {"content", "new"},
                                                {"baseContentHash", content_hash("old")}});
    EXPECT_EQ(saved["name"], name);
    EXPECT_EQ(read(file), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws), {}), 1);
    // Removing the file keeps the count of 1 valid for the next name.
    std::filesystem::remove(file);
  }
}

// A FIFO named like a document is refused at once, never waited on, when opened or saved.
TEST_F(DocumentTest, OnlyRegularFilesOpenAndSave) {
  const auto fifo = ws / "a.md";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Lets a reader that waits for a writer go on (it then reads nothing), so a fault shows
  // as a failure rather than a hang.
  std::atomic<bool> done = false;
  // Opening a FIFO for writing with O_NONBLOCK fails at once while nobody reads, so the loop just
  // tries again. If a reader is blocked, the open succeeds and the close gives that reader an end
  // of file.
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string refused = kNotRegularFile;
  EXPECT_EQ(error("workspace_read_markdown", {{"filePath", fifo.string()}}), refused);
  EXPECT_EQ(error("workspace_save_markdown", {{"filePath", fifo.string()}, {"content", "x"}}),
            refused);
  // A save with a base hash has to compare it with the present content, which is one more place
  // where the pipe could be opened and waited on.
  EXPECT_EQ(
      error("workspace_save_markdown",
            {{"filePath", fifo.string()}, {"content", "x"}, {"baseContentHash", content_hash("")}}),
      refused);
  // The flag must be set before join, or the loop would never end. The checks above use EXPECT,
  // which carries on after a failure, so the thread is still joined; destroying a joinable
  // std::thread ends the program.
  done = true;
  writer.join();
  struct stat info {};
  // lstat looks at the name itself, which must still be the pipe and not a regular file that a
  // save put in its place.
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// Save-as trims the name, adds ".md" where no extension is given, and on a clash puts a number
// before the extension: a second "Report" becomes "Report 1.md".
TEST_F(DocumentTest, SavingAsPicksFreeNames) {
  auto save_as = [&](const std::string& parent, const std::string& name) {
    return ok("workspace_save_markdown_as",
              {{"parentPath", parent}, {"name", name}, {"content", "x"}});
  };
  EXPECT_EQ(save_as(ws.string(), " Report ")["file"]["name"], "Report.md");
  EXPECT_EQ(save_as(ws.string(), "Report")["path"], (ws / "Report 1.md").string());
  // An ending that already counts as Markdown is kept in its own case. A bare ".md" is treated as
  // a name without an extension and so gets one, while "r.txt" is refused rather than extended.
  EXPECT_EQ(save_as(ws.string(), "R.MD")["file"]["name"], "R.MD");
  EXPECT_EQ(save_as(ws.string(), ".md")["file"]["name"], ".md.md");
  EXPECT_EQ(error("workspace_save_markdown_as",
                  {{"parentPath", ws.string()}, {"name", "r.txt"}, {"content", ""}}),
            "Only markdown files can be saved.");

  const std::string base = ok("workspace_create_database_workspace", {{"name", "B"}})["path"];
  auto first = save_as(base, "Notes");
  EXPECT_EQ(first["file"]["relativePath"], "Notes.md");
  EXPECT_EQ(save_as(base, "Notes")["file"]["name"], "Notes 1.md");
  // Names in a database workspace are compared by case, so "notes.md" is free although "Notes.md"
  // is taken.
  EXPECT_EQ(save_as(base, "notes")["file"]["name"], "notes.md");
  const std::string doc = first["path"];
  EXPECT_EQ(ok("workspace_save_markdown", {{"filePath", doc}, {"content", "new"}})["content"],
            "new");
  // The document's path stays the same after its workspace is removed, but reading and saving
  // check the workspace as well as the entry and refuse.
  ok("workspace_remove_folder", {{"workspaceFolderId", base.substr(18)}});
  EXPECT_EQ(error("workspace_save_markdown", {{"filePath", doc}, {"content", "x"}}),
            "Database workspace not found.");
  EXPECT_EQ(error("workspace_read_markdown", {{"filePath", doc}}), "Database workspace not found.");
  EXPECT_EQ(
      error("workspace_save_markdown_as", {{"parentPath", base}, {"name", "n"}, {"content", ""}}),
      "Database workspace not found.");
}

TEST_F(DocumentTest, SavingOverAnOutsideChangeKeepsItBeside) {
  const auto file = write("ws/notes.md", "read");
  const auto read_record = ok("workspace_read_markdown", {{"filePath", file.string()}});
  EXPECT_EQ(read_record["contentHash"], content_hash("read"));
  // A null base leaves the argument out altogether, which is how a caller says that it does not
  // know which version it edited.
  auto save = [&](const std::string& content, const Json& base) {
    Json args{{"filePath", file.string()}, {"content", content}};
    if (!base.is_null()) args["baseContentHash"] = base;
    return ok("workspace_save_markdown", args);
  };

  // Another program wrote twice while the tab held older bases: each outside version is kept.
  write("ws/notes.md", "outside");
  // The base is the hash of "read" while the disk holds "outside". The mismatch is what makes the
  // save set the disk text aside before writing "mine".
  auto saved = save("mine", read_record["contentHash"]);
  EXPECT_EQ(saved["contentHash"], content_hash("mine"));
  EXPECT_EQ(saved["outsideChangeCopy"], (Json{{"path", (ws / "notes (outside change).md").string()},
                                              {"name", "notes (outside change).md"},
                                              {"relativePath", "notes (outside change).md"}}));
  EXPECT_EQ(read(file), "mine");
  EXPECT_EQ(read(ws / "notes (outside change).md"), "outside");
  write("ws/notes.md", "outside again");
  // The hash returned by the previous save serves as the next base. The first copy's name is
  // taken, so the second gets a number and the earlier copy is not overwritten.
  EXPECT_EQ(save("mine 2", saved["contentHash"])["outsideChangeCopy"]["name"],
            "notes (outside change) 1.md");
  EXPECT_EQ(read(ws / "notes (outside change) 1.md"), "outside again");

  // No copy when the file holds the base, already holds the new text, or no base is named.
  const auto count = [&] { return std::distance(std::filesystem::directory_iterator(ws), {}); };
  EXPECT_FALSE(save("mine 3", content_hash("mine 2")).contains("outsideChangeCopy"));
  write("ws/notes.md", "same");
  // The base is wrong here, but the disk already holds the text being saved, so nothing would be
  // lost.
  EXPECT_FALSE(save("same", content_hash("old")).contains("outsideChangeCopy"));
  write("ws/notes.md", "unasked");
  // Without a base there is nothing to compare, so "unasked" is overwritten and no copy is made.
  EXPECT_FALSE(save("mine 4", nullptr).contains("outsideChangeCopy"));
  // The three files are notes.md and the two copies made earlier; the last three saves added none.
  EXPECT_EQ(count(), 3);

  // A database entry changed by another writer keeps that text as a sibling entry.
  const std::string base = ok("workspace_create_database_workspace", {{"name", "B"}})["path"];
  const auto doc = ok("workspace_save_markdown_as",
                      {{"parentPath", base}, {"name", "Plan"}, {"content", "v1"}})["file"];
  // Writing by SQL bypasses the commands, so the hash held in doc still belongs to "v1" and no
  // longer matches the row.
  execute("UPDATE virtual_workspace_entries SET content = 'remote' WHERE name = 'Plan.md'");
  const auto db_saved = ok(
      "workspace_save_markdown",
      {{"filePath", doc["path"]}, {"content", "local"}, {"baseContentHash", doc["contentHash"]}});
  EXPECT_EQ(db_saved["content"], "local");
  EXPECT_EQ(db_saved["outsideChangeCopy"]["relativePath"], "Plan (outside change).md");
  // Sorted by name, "Plan (outside change).md" comes before "Plan.md" because a space sorts before
  // a dot, so "remote" is listed first.
  EXPECT_EQ(query("SELECT content FROM virtual_workspace_entries WHERE status = 0 ORDER BY name"),
            (std::vector<std::string>{"remote", "local"}));
}

TEST_F(DocumentTest, ProvenanceStoreChecksAndRevives) {
  const Json base = provenance(" k ", "/p");
  EXPECT_EQ(ok("workspace_save_provenance", {{"snapshot", base}})["documentKey"], "k");
  // The id is remembered to show below that saving a retired key again revives its row, with the
  // new hash, instead of adding a second row.
  const std::string id = query("SELECT id FROM document_provenance_snapshots")[0];
  ok("workspace_delete_provenance", {{"documentKey", "k"}});
  EXPECT_EQ(ok("workspace_read_provenance", {{"documentKey", "k"}}), nullptr);
  Json newer = base;
  newer["markdownHash"] = "h2";
  newer["extra"] = 1;
  // Members the store does not know are dropped, not kept or refused.
  EXPECT_FALSE(ok("workspace_save_provenance", {{"snapshot", newer}}).contains("extra"));
  EXPECT_EQ(ok("workspace_read_provenance", {{"documentKey", "k"}})["markdownHash"], "h2");
  EXPECT_EQ(query("SELECT id FROM document_provenance_snapshots"), std::vector<std::string>{id});

  struct Case {
    const char* key;
    Json value;
    std::string error;
  };
  const Case cases[] = {
      {"documentKey", std::string(1025, 'k'), "Invalid provenance document key."},
      {"documentKey", " \n", "Invalid provenance document key."},
      {"markdownHash", " ", "Incomplete provenance snapshot."},
      // A member of another type reads as absent.
      {"documentKey", Json::array({"k"}), "Invalid provenance document key."},
      {"documentPath", 5, "Incomplete provenance snapshot."},
      {"workspaceFolderId", nullptr, "Incomplete provenance snapshot."},
      {"workspaceType", true, "Invalid provenance workspace type."},
      {"workspaceType", "Filesystem", "Invalid provenance workspace type."},
      {"workspaceType", " database", "Invalid provenance workspace type."},
      {"snapshotJson", std::string(128, '[') + std::string(128, ']'),
       "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& test : cases) {
    // Starting from a fresh copy of the valid snapshot leaves a single member at fault in each
    // case.
    Json snapshot = base;
    snapshot[test.key] = test.value;
    EXPECT_EQ(error("workspace_save_provenance", {{"snapshot", snapshot}}), test.error) << test.key;
  }
  Json trailing = base;
  trailing["snapshotJson"] = "{} x";
  // Text after a complete JSON value is an error. The wording is left open here; the check is that
  // some error comes back.
  EXPECT_FALSE(error("workspace_save_provenance", {{"snapshot", trailing}}).empty());
  // These two snapshots sit just inside the limits tested above: 127 nested arrays pass where 128
  // fail, and a key of 1024 characters passes where 1025 fails. Vertical tabs are trimmed from
  // keys like other white space.
  Json deepest = provenance("\vvt\v", "/p");
  deepest["snapshotJson"] = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(ok("workspace_save_provenance", {{"snapshot", deepest}})["documentKey"], "vt");
  EXPECT_TRUE(
      ok("workspace_save_provenance", {{"snapshot", provenance(std::string(1024, 'k'), "/p")}})
          .is_object());
}

// In an SQL LIKE pattern "_" matches any one character, so an unescaped "a_b/%" would also catch
// axb/x.md. Renaming a_b must move its own provenance and leave that of axb untouched.
TEST_F(DocumentTest, ProvenanceFollowsRenamesAndCopiesByExactPrefix) {
  write("ws/a_b/x.md");
  write("ws/axb/x.md");
  for (const char* relative : {"a_b/x.md", "axb/x.md"}) {
    ok("workspace_save_provenance",
       {{"snapshot", provenance(key_of(relative), (ws / relative).string())}});
  }
  ok("workspace_rename_entry", {{"filePath", (ws / "a_b").string()}, {"name", "moved"}});
  EXPECT_EQ(ok("workspace_read_provenance", {{"documentKey", key_of("a_b/x.md")}}), nullptr);
  // The rename rewrites the stored document path along with the key; changing one alone would
  // leave the snapshot pointing at the old place.
  EXPECT_EQ(
      ok("workspace_read_provenance", {{"documentKey", key_of("moved/x.md")}})["documentPath"],
      (ws / "moved/x.md").string());
  EXPECT_NE(ok("workspace_read_provenance", {{"documentKey", key_of("axb/x.md")}}), nullptr);
  ok("workspace_duplicate_entry", {{"filePath", (ws / "moved").string()}});
  // Duplicating copies provenance to the new key, whereas renaming moves it, so here both the copy
  // and the source have a snapshot.
  EXPECT_NE(ok("workspace_read_provenance", {{"documentKey", key_of("moved copy/x.md")}}), nullptr);
  EXPECT_NE(ok("workspace_read_provenance", {{"documentKey", key_of("moved/x.md")}}), nullptr);
}

TEST_F(DocumentTest, WatcherReportsOutsideChangesAndDeletion) {
  const auto file = write("ws/w.md", "one");
  ok("workspace_set_markdown_watch_paths",
     {{"filePaths",
       {file.string(), (ws / "." / "w.md").string(), "mendrel-db://entry/x",
        (root / "none.md").string()}}});
  // Four paths give one watch: the first two are the same file spelled differently, and neither
  // the database path nor the missing file outside the workspace is watched.
  EXPECT_EQ(watches->watches.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The text grows from 3 to 11 bytes, so the change shows in the file's size as well as in its
  // time.
  std::ofstream(file, std::ios::binary) << "two, longer";
  std::vector<platform::EmittedEvent> events;
  const auto started = std::chrono::steady_clock::now();
  // Polling ends as soon as an event arrives and gives up after 400 ms, so a missed change fails
  // the assertion below instead of hanging.
  while (events.empty() &&
         std::chrono::steady_clock::now() - started < std::chrono::milliseconds(400)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    app->drain();
    events = app->take_events();
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "workspace:markdown-file-changed");
  EXPECT_EQ(events[0].payload["status"], "changed");
  EXPECT_EQ(events[0].payload["file"]["content"], "two, longer");

  std::filesystem::remove(file);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  app->drain();
  events = app->take_events();
  // The wait is long, yet just one event may arrive: a missing file is reported once and not again
  // while it stays missing.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, Json({{"path", file.string()}, {"status", "unavailable"}}));

  // The given list replaces the former one, so an empty list ends the watching.
  ok("workspace_set_markdown_watch_paths", {{"filePaths", Json::array()}});
  EXPECT_TRUE(watches->watches.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// An emit that fails means that nobody is listening any more, so the watcher must give up its
// entry instead of checking the file for ever.
TEST_F(DocumentTest, AWatcherWhoseEmitFailsForgetsItsEntry) {
  const auto file = write("ws/w.md", "one");
  auto failing = [](const Json&) -> Status { return fail("page gone"); };
  platform::WorkerSet workers;
  ASSERT_TRUE(workspace_set_markdown_watch_paths("main", state, watches, {file.string()}, failing,
                                                 workers));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ofstream(file, std::ios::binary) << "changed, longer";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // The watcher changes this map from its own thread, hence the lock. It is declared after workers
  // and so is released before they are destroyed.
  std::lock_guard lock(watches->mutex);
  EXPECT_TRUE(watches->watches.empty());
}

}  // namespace
}  // namespace mendrel::workspace
