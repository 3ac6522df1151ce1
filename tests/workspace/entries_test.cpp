// Creating, renaming, pasting and duplicating entries, through the commands.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixture.h"
#include "workspace/disk_entries.h"

namespace mendrel::workspace {
namespace {

using testing::CommandTest;

// Drives the entry commands against one disk folder and one database workspace, both set up afresh
// for each test. The plain helpers go through ok, so a refused command fails the test and
// otherwise its result comes back. The helpers ending in _error go through error, so a command
// that succeeds fails the test and otherwise its message comes back.
class EntryTest : public CommandTest {
 protected:
  // The base SetUp has to run first: it opens the database, fills in root and starts the shell,
  // which make_folder and ok then use.
  void SetUp() override {
    CommandTest::SetUp();
    ws = make_folder("ws");
    add_folders({ws});
    database = ok("workspace_create_database_workspace", {{"name", "Base"}})["path"];
    database_id = database.substr(18);
  }

  Json create(const std::string& parent, const std::string& type, const std::string& name) {
    return ok("workspace_create_entry",
              {{"parentPath", parent}, {"entryType", type}, {"name", name}});
  }
  std::string create_error(const std::string& parent, const std::string& type,
                           const std::string& name) {
    return error("workspace_create_entry",
                 {{"parentPath", parent}, {"entryType", type}, {"name", name}});
  }
  std::string paste(const std::string& source, const std::string& target, const std::string& mode) {
    return ok("workspace_paste_entry",
              {{"sourcePath", source}, {"targetFolderPath", target}, {"mode", mode}})["path"];
  }
  std::string paste_error(const std::string& source, const std::string& target,
                          const std::string& mode = "copy") {
    return error("workspace_paste_entry",
                 {{"sourcePath", source}, {"targetFolderPath", target}, {"mode", mode}});
  }
  std::string duplicate(const std::string& path) {
    return ok("workspace_duplicate_entry", {{"filePath", path}})["path"];
  }

  std::filesystem::path ws;
  std::string database;
  std::string database_id;
};

// A taken name gets the first free number before its extension, so a second "Untitled.md" becomes
// "Untitled 1.md", while a folder gets the number at its end. The error table then pins which
// check answers when a request is refused.
TEST_F(EntryTest, CreatingOnDiskGivesFreeNames) {
  auto created = create(ws.string(), "file", "Untitled.md");
  EXPECT_EQ(created["path"], (ws / "Untitled.md").string());
  EXPECT_EQ(created["snapshot"]["totalMarkdownFiles"], 1);
  EXPECT_EQ(create(ws.string(), "file", "Untitled.md")["path"], (ws / "Untitled 1.md").string());
  // Two rules in one call: spaces around the name are trimmed, and a file name without an
  // extension gets ".md".
  EXPECT_EQ(create(ws.string(), "file", " Notes ")["path"], (ws / "Notes.md").string());
  EXPECT_EQ(create(ws.string(), "folder", "New Folder")["path"], (ws / "New Folder").string());
  EXPECT_EQ(create(ws.string(), "folder", "New Folder")["path"], (ws / "New Folder 1").string());
  EXPECT_EQ(read(ws / "Untitled.md"), "");
  EXPECT_TRUE(std::filesystem::is_directory(ws / "New Folder 1"));

  // Makes the folder "elsewhere" exist, so that its refusal below comes from lying outside the
  // workspace and not from being absent.
  write("elsewhere/x.md");
  struct Case {
    std::string parent, type, name, error;
  };
  // The first row is wrong twice, in its type and its parent, and the type error wins, so the type
  // is checked before the path. It also shows that types are case-sensitive: "File" is not "file".
  // The missing parent lies under ws, passes as inside the workspace and so reports the system's
  // own error.
  const Case cases[] = {
      {"/nowhere", "File", "a", "Invalid entry type."},
      {(root / "elsewhere").string(), "file", "a", "Path is outside the current workspace."},
      {(ws / "Notes.md").string(), "file", "a", "Target path is not a directory."},
      {(ws / "missing").string(), "file", "a", "No such file or directory (os error 2)"},
      {ws.string(), "file", "../escape", "Invalid file or folder name."},
      {ws.string(), "folder", "..", "Invalid file or folder name."},
      {ws.string(), "file", "a\\b", "Invalid file or folder name."},
  };
  for (const auto& test : cases)
    EXPECT_EQ(create_error(test.parent, test.type, test.name), test.error);
}

// Unlike on disk, names in a database workspace need not be unique, because the path is built from
// the row id. Creating "Notes" twice therefore succeeds with two different paths.
TEST_F(EntryTest, CreatingInDatabaseWorkspaces) {
  const std::string file = create(database, "file", "Notes")["path"];
  const std::string again = create(database, "file", "Notes")["path"];
  EXPECT_NE(file, again);
  // Folds one row into a string: name "Notes.md", type 1 for a file, empty content between the
  // brackets, and 'top' standing in for the NULL parent of an entry at the top level.
  EXPECT_EQ(
      query("SELECT name || entry_type || '[' || content || ']' || coalesce(parent_id, 'top') "
            "FROM virtual_workspace_entries WHERE id = '" +
            file.substr(19) + "'"),
      std::vector<std::string>{"Notes.md1[]top"});
  const std::string folder = create(database, "folder", "Plans")["path"];
  const std::string inner = create(folder, "file", "inner.md")["path"];
  EXPECT_EQ(query("SELECT parent_id FROM virtual_workspace_entries WHERE id = '" +
                  inner.substr(19) + "'"),
            std::vector<std::string>{folder.substr(19)});
  EXPECT_EQ(create_error(file, "file", "x"), "Target database entry is not a folder.");
  EXPECT_EQ(create_error("mendrel-db://root/none", "file", "x"), "Database workspace not found.");
  // Removing the workspace retires it without retiring its entry rows, so the folder's row is
  // still live here. Creating inside that folder must fail all the same, which means the workspace
  // has to be checked as well as the parent entry.
  ok("workspace_remove_folder", {{"workspaceFolderId", database_id}});
  EXPECT_EQ(create_error(database, "file", "x"), "Database workspace not found.");
  EXPECT_EQ(create_error(folder, "file", "x"), "Database workspace not found.");
}

// A new name without an extension gets ".md" when the entry is a file, an extension that was typed
// is kept, and folder names are taken as they are.
TEST_F(EntryTest, RenamingDiskEntries) {
  write("ws/a.md", "A");
  write("ws/taken.md");
  make_folder("ws/Plans");
  auto rename = [&](const std::filesystem::path& path, const std::string& name) {
    return ok("workspace_rename_entry", {{"filePath", path.string()}, {"name", name}})["path"];
  };
  // Renaming an entry to its present name has to succeed. A plain test for whether the target
  // exists would find the entry itself and report a conflict.
  EXPECT_EQ(rename(ws / "a.md", "a.md"), (ws / "a.md").string());
  EXPECT_EQ(rename(ws / "a.md", "b"), (ws / "b.md").string());
  EXPECT_EQ(read(ws / "b.md"), "A");
  EXPECT_EQ(rename(ws / "b.md", "b.txt"), (ws / "b.txt").string());
  EXPECT_EQ(rename(ws / "Plans", "Plans.2024"), (ws / "Plans.2024").string());
  // The clash shows which extension is added: "taken" becomes "taken.md", which exists. Had the
  // old ".txt" been carried over, "taken.txt" would have been free and the rename would have gone
  // through.
  EXPECT_EQ(
      error("workspace_rename_entry", {{"filePath", (ws / "b.txt").string()}, {"name", "taken"}}),
      "A file or folder with that name already exists.");
  EXPECT_TRUE(std::filesystem::exists(ws / "b.txt"));
  write("out/x.md");
  EXPECT_EQ(
      error("workspace_rename_entry", {{"filePath", (root / "out/x.md").string()}, {"name", "y"}}),
      "Path is outside the current workspace.");
}

// Database paths hold ids and not names, so a rename answers the same path it was given, and paths
// held elsewhere stay valid.
TEST_F(EntryTest, RenamingDatabaseEntriesAndWorkspaces) {
  const std::string file = create(database, "file", "a")["path"];
  const std::string folder = create(database, "folder", "F")["path"];
  EXPECT_EQ(ok("workspace_rename_entry", {{"filePath", file}, {"name", "b"}})["path"], file);
  EXPECT_EQ(ok("workspace_rename_entry", {{"filePath", folder}, {"name", "G.x"}})["path"], folder);
  // Folders have type 0 and files type 1, so this order puts the folder first. The folder keeps
  // "G.x" as typed, while the file renamed to "b" became "b.md".
  EXPECT_EQ(query("SELECT name FROM virtual_workspace_entries ORDER BY entry_type"),
            (std::vector<std::string>{"G.x", "b.md"}));
  auto renamed = ok("workspace_rename_entry", {{"filePath", database}, {"name", " Base 2 "}});
  EXPECT_EQ(renamed["path"], database);
  // The tree holds the disk folder ws as well, and the database workspace is its last root, hence
  // back().
  EXPECT_EQ(renamed["snapshot"]["tree"].back()["name"], "Base 2");
  // An unknown workspace id is not an error: the command answers the path it was given. An unknown
  // entry id, just below, is refused.
  EXPECT_EQ(
      ok("workspace_rename_entry", {{"filePath", "mendrel-db://root/none"}, {"name", "x"}})["path"],
      "mendrel-db://root/none");
  EXPECT_EQ(
      error("workspace_rename_entry", {{"filePath", "mendrel-db://entry/none"}, {"name", "x"}}),
      "Database entry not found.");
}

// Pasting and duplicating choose free names differently. A paste appends a number starting at 1,
// as in "Plans 1", while a duplicate appends "copy" and then "copy 2".
TEST_F(EntryTest, PastingAndDuplicatingOnDisk) {
  write("ws/a.md", "A");
  write("ws/Plans/p.md", "P");
  make_folder("ws/Plans/Inner");
  make_folder("ws/Target");
  // Cutting into the folder it lies in gives the free name beside itself.
  EXPECT_EQ(paste((ws / "a.md").string(), ws.string(), "cut"), (ws / "a 1.md").string());
  EXPECT_FALSE(std::filesystem::exists(ws / "a.md"));
  EXPECT_EQ(paste((ws / "Plans").string(), ws.string(), "copy"), (ws / "Plans 1").string());
  EXPECT_EQ(read(ws / "Plans 1" / "p.md"), "P");
  // The mode is compared exactly, so "Cut" with a capital does not count as a cut. It copies, and
  // the source is still there afterwards.
  EXPECT_EQ(paste((ws / "a 1.md").string(), (ws / "Target").string(), "Cut"),
            (ws / "Target" / "a 1.md").string());
  EXPECT_TRUE(std::filesystem::exists(ws / "a 1.md"));
  EXPECT_EQ(paste_error((ws / "Plans").string(), (ws / "Plans").string()),
            "A folder cannot be pasted into itself.");
  // Comparing the two paths for equality would miss this one: the target lies inside the source,
  // and a recursive copy would go on finding what it had just written.
  EXPECT_EQ(paste_error((ws / "Plans").string(), (ws / "Plans" / "Inner").string()),
            "A folder cannot be pasted into itself.");
  EXPECT_EQ(paste_error((ws / "a 1.md").string(), database),
            "Database entries can only be pasted inside database workspaces.");
  // The folder is created on disk but not added to the workspace, so the source exists and only
  // its place rules it out.
  write("outside/o.md");
  EXPECT_EQ(paste_error((root / "outside/o.md").string(), ws.string()),
            "Path is outside the current workspace.");

  EXPECT_EQ(duplicate((ws / "Plans" / "p.md").string()), (ws / "Plans" / "p copy.md").string());
  EXPECT_EQ(duplicate((ws / "Plans" / "p.md").string()), (ws / "Plans" / "p copy 2.md").string());
  EXPECT_EQ(duplicate((ws / "Plans").string()), (ws / "Plans copy").string());
  // Edge cases of splitting off the extension. The leading dot of ".env" does not start one, so
  // "copy" goes at the very end. In "memo." the extension is an empty one, so "copy" goes before
  // the dot.
  write("ws/.env");
  write("ws/memo.");
  EXPECT_EQ(duplicate((ws / ".env").string()), (ws / ".env copy").string());
  EXPECT_EQ(duplicate((ws / "memo.").string()), (ws / "memo copy.").string());
}

// Each command that could change a workspace folder itself must refuse with the same message and
// leave both the disk and the stored folders as they were.
TEST_F(EntryTest, AWorkspaceFolderItselfIsNeverRenamedMovedDuplicatedOrDeleted) {
  write("ws/a.md", "A");
  // A second registered folder gives the cut a valid target, so its refusal can only be due to the
  // source.
  const auto other = make_folder("other");
  add_folders({other});
  const std::string refused =
      "A workspace folder cannot be renamed, moved, duplicated or deleted. Remove it from the "
      "workspace instead.";
  // Ends in "/." and so differs from ws as text. Comparing strings would let it through; the
  // folder has to be recognised after the path is resolved.
  const std::string spelled = (ws / ".").string();  // another spelling of the same folder
  struct Case {
    const char* command;
    Json args;
  };
  const Case cases[] = {
      {"workspace_rename_entry", {{"filePath", ws.string()}, {"name", "moved"}}},
      {"workspace_rename_entry", {{"filePath", spelled}, {"name", "moved"}}},
      {"workspace_duplicate_entry", {{"filePath", ws.string()}}},
      {"workspace_delete_entry", {{"filePath", ws.string()}}},
      {"workspace_delete_entry", {{"filePath", spelled}}},
      {"workspace_paste_entry",
       {{"sourcePath", ws.string()}, {"targetFolderPath", other.string()}, {"mode", "cut"}}},
  };
  // Taken before the refused commands and compared afterwards, so any change to the folder list or
  // the tree shows up.
  const auto before = ok("workspace_get");
  for (const auto& test : cases) {
    EXPECT_EQ(error(test.command, test.args), refused) << test.command << " " << test.args;
  }
  EXPECT_EQ(read(ws / "a.md"), "A");
  EXPECT_EQ(ok("workspace_get"), before);
  // A duplicate made next to ws would appear as a fourth entry here. A rename would leave the
  // count at 3, but the read of a.md above would catch it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 3);  // data, ws, other
}

// A copy must recreate a link instead of following it, and must carry over the permission bits of
// files.
TEST_F(EntryTest, CopiesKeepLinksAsLinksAndFileModes) {
  write("secret/s.md", "outside");
  write("ws/Plans/p.md", "P");
  // 0640 is not what a new file gets under the usual umask of 022, which would be 0644, so a copy
  // that forgot the mode would be noticed.
  chmod((ws / "Plans" / "p.md").c_str(), 0640);
  std::filesystem::create_directory_symlink(root / "secret", ws / "Plans" / "escape");
  // This link points back at the folder that holds it. A copy that followed links would descend
  // into it again and again.
  std::filesystem::create_directory_symlink(ws / "Plans", ws / "Plans" / "loop");
  const std::filesystem::path copy = duplicate((ws / "Plans").string());
  EXPECT_TRUE(std::filesystem::is_symlink(copy / "escape"));
  // The link's target is copied word for word. It still names the original folder, even though
  // that lies outside the workspace.
  EXPECT_EQ(std::filesystem::read_symlink(copy / "escape"), root / "secret");
  EXPECT_TRUE(std::filesystem::is_symlink(copy / "loop"));
  struct stat info {};
  ASSERT_EQ(stat((copy / "p.md").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// Follows one tree, F holding G holding doc.md, through copy, duplicate and cut. Media and
// provenance are stored in tables of their own, so each operation has to bring them along with the
// entries.
TEST_F(EntryTest, PastingAndDuplicatingDatabaseEntries) {
  const std::string other = ok("workspace_create_database_workspace", {{"name", "Other"}})["path"];
  const std::string folder = create(database, "folder", "F")["path"];
  const std::string inner = create(folder, "folder", "G")["path"];
  const std::string doc = create(inner, "file", "doc")["path"];
  const std::string doc_id = doc.substr(19);
  ok("workspace_save_markdown", {{"filePath", doc}, {"content", "text"}});
  // Status 0 is a live row and 1 a retired one, so 'gone' must not be copied. m1 is inserted first
  // but carries the later times, 5 against 1 for m2, which lets the check below tell copying by
  // age from copying by insertion.
  execute("INSERT INTO virtual_workspace_assets VALUES ('m1', '" + database_id + "', '" + doc_id +
          "', 'a.png', 'a.png', 'image/png', 1, x'01', 0, 5, 5), ('m2', '" + database_id + "', '" +
          doc_id + "', 'b.png', 'b.png', 'image/png', 1, x'02', 0, 1, 1), ('gone', '" +
          database_id + "', '" + doc_id + "', 'c.png', 'c.png', 'image/png', 1, x'03', 1, 1, 1)");
  ok("workspace_save_provenance", {{"snapshot",
                                    {{"documentKey", "database:" + doc_id},
                                     {"documentPath", doc},
                                     {"workspaceFolderId", database_id},
                                     {"markdownHash", "h"},
                                     {"snapshotJson", "{}"},
                                     {"workspaceType", "database"}}}});

  EXPECT_EQ(paste_error(folder, inner), "A database folder cannot be pasted into itself.");
  EXPECT_EQ(paste_error(folder, folder), "A database folder cannot be pasted into itself.");
  EXPECT_EQ(paste_error(folder, ws.string()),
            "Database entries can only be pasted inside database workspaces.");

  // A copy into the other workspace copies the live subtree, media and provenance.
  const std::string copy = paste(folder, other, "copy");
  EXPECT_NE(copy, folder);
  // The three rows are the copies of F, G and doc.md.
  EXPECT_EQ(query("SELECT count(*) FROM virtual_workspace_entries WHERE workspace_id = '" +
                  other.substr(18) + "'"),
            std::vector<std::string>{"3"});
  // rowid gives the order in which the copies were inserted: the older b.png first, then a.png.
  // The retired c.png is absent.
  EXPECT_EQ(query("SELECT asset_path FROM virtual_workspace_assets WHERE workspace_id = '" +
                  other.substr(18) + "' ORDER BY rowid"),
            (std::vector<std::string>{"b.png", "a.png"}));
  // The copied document has a new id and therefore a document key of its own. Leaving out the
  // original's key must leave exactly one row, and that row belongs to the target workspace.
  EXPECT_EQ(query("SELECT workspace_folder_id FROM document_provenance_snapshots "
                  "WHERE document_key != 'database:" +
                  doc_id + "'"),
            std::vector<std::string>{other.substr(18)});

  // Duplicating names the top copy "{} copy"; twice gives two of that name.
  const std::string twin = duplicate(doc);
  duplicate(doc);
  EXPECT_EQ(query("SELECT count(*) FROM virtual_workspace_entries WHERE name = 'doc.md copy'"),
            std::vector<std::string>{"2"});
  // Reads through the twin's own path, which shows that the text was copied and that a name ending
  // in "copy" does not stop it from being read as markdown.
  EXPECT_EQ(ok("workspace_read_markdown", {{"filePath", twin}})["content"], "text");

  // Cutting the folder into the other workspace moves everything under it.
  EXPECT_EQ(paste(folder, other, "cut"), folder);
  // The names match both the earlier copies and the originals, six rows in all. A single distinct
  // workspace id means that no original was left behind.
  EXPECT_EQ(query("SELECT DISTINCT workspace_id FROM virtual_workspace_entries WHERE id IN "
                  "(SELECT id FROM virtual_workspace_entries WHERE name IN ('F', 'G', 'doc.md'))"),
            std::vector<std::string>{other.substr(18)});
  EXPECT_EQ(query("SELECT DISTINCT workspace_id FROM virtual_workspace_assets WHERE "
                  "document_entry_id = '" +
                  doc_id + "' AND status = 0"),
            std::vector<std::string>{other.substr(18)});
  EXPECT_EQ(query("SELECT workspace_folder_id FROM document_provenance_snapshots WHERE "
                  "document_key = 'database:" +
                  doc_id + "'"),
            std::vector<std::string>{other.substr(18)});
  // Pasting into the root of its own workspace is allowed.
  EXPECT_EQ(paste(folder, other, "cut"), folder);
}

// The copy inserts one row after another, so a failure partway must undo the rows already written.
TEST_F(EntryTest, AFailedSubtreeCopyLeavesNothingBehind) {
  const std::string folder = create(database, "folder", "F")["path"];
  create(folder, "file", "a");
  create(folder, "file", "b");
  // The second child's insert fails: nothing of the copy may stay.
  execute(
      "CREATE TRIGGER refuse AFTER INSERT ON virtual_workspace_entries "
      "WHEN NEW.name = 'b.md' AND NEW.parent_id != '" +
      folder.substr(19) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The trigger fires only for a "b.md" whose parent is not the original folder, that is, for the
  // copy. Its message reaches the caller unchanged.
  EXPECT_EQ(error("workspace_duplicate_entry", {{"filePath", folder}}), "refused");
  // The three are F, a.md and b.md. RAISE(ABORT) undoes only the statement that failed, so this
  // count holds only if the whole copy is rolled back as one unit.
  EXPECT_EQ(query("SELECT count(*) FROM virtual_workspace_entries"), std::vector<std::string>{"3"});
}

// A socket file cannot be opened for reading, even by root: a copy that reaches it
// fails after it has made folders and files.
void bind_socket_file(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because one byte has to remain for the terminating zero. The copy below does
  // not write one and relies on the address having been zeroed.
  ASSERT_LT(path.native().size(), sizeof(address.sun_path));
  path.native().copy(address.sun_path, path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Binding is what creates the file. Closing the descriptor does not remove it, so it stays in
  // the folder for the copy to run into.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

// Covers both callers of the disk copy, duplicate and paste, then the copy function itself on a
// target that exists, and last a copy that succeeds.
TEST_F(EntryTest, AFailedDiskCopyRemovesWhatItMade) {
  write("ws/Plans/p.md", "P");
  write("ws/Plans/Inner/deep/q.md", "Q");
  write("ws/Plans/Locked/r.md", "R");
  // A folder without write permission is harder to copy: its file has to be put in before the mode
  // is set, or a user other than root could not write it.
  std::filesystem::permissions(ws / "Plans" / "Locked", std::filesystem::perms(0555));
  make_folder("ws/Target");
  bind_socket_file(ws / "Plans" / "Inner" / "s.md");

  EXPECT_EQ(error("workspace_duplicate_entry", {{"filePath", (ws / "Plans").string()}}),
            "No such device or address (os error 6)");
  EXPECT_EQ(paste_error((ws / "Plans").string(), (ws / "Target").string()),
            "No such device or address (os error 6)");
  EXPECT_FALSE(std::filesystem::exists(ws / "Plans copy"));
  EXPECT_TRUE(std::filesystem::is_empty(ws / "Target"));

  // An entry already at the target is not the copy's to remove.
  write("ws/Taken/mine.md", "M");
  EXPECT_FALSE(copy_path_recursive(ws / "Plans", ws / "Taken"));
  EXPECT_EQ(read(ws / "Taken" / "mine.md"), "M");

  // Without the socket the copy completes, the read-only folder with its file and its mode.
  std::filesystem::remove(ws / "Plans" / "Inner" / "s.md");
  // Getting "Plans copy" and not "Plans copy 2" also confirms that the failed attempt left nothing
  // under that name.
  EXPECT_EQ(duplicate((ws / "Plans").string()), (ws / "Plans copy").string());
  EXPECT_EQ(read(ws / "Plans copy" / "Inner" / "deep" / "q.md"), "Q");
  EXPECT_EQ(read(ws / "Plans copy" / "Locked" / "r.md"), "R");
  EXPECT_EQ(std::filesystem::status(ws / "Plans copy" / "Locked").permissions(),
            std::filesystem::perms(0555));
}

}  // namespace
}  // namespace mendrel::workspace
