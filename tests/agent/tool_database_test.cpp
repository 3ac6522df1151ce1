// The file tools over a database workspace: reads by entry and relative path,
// listings, the tree, and writes that create folders on the way.
#include "agent/tools/files/database_files.h"
#include "tool_fixture.h"

namespace mendrel::agent::tools::testing {
namespace {

// Fills two workspaces with entries whose ids differ from their names, so a lookup by the wrong
// one fails. The arguments of add_entry are id, workspace, parent id, type, name and content; type
// 0 is a folder and 1 a file, and an empty parent puts the entry at the top.
class DatabaseFiles : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    add_database_workspace("w1", "Research");
    add_database_workspace("w2", "Other");
    add_entry("fB", "w1", "", 0, "B");
    add_entry("fa", "w1", "", 0, "a");
    add_entry("C", "w1", "", 1, "C.md", "c text");
    add_entry("b", "w1", "", 1, "b.md", "b text");
    add_entry("inB", "w1", "fB", 1, "x.md", "in B");
    // Type 2 is neither folder nor file. Listings and relative paths treat it as a file, but a
    // read by its entry address refuses it.
    add_entry("notes", "w1", "fa", 2, "odd.md", "odd type");
    add_entry("gone", "w1", "", 1, "gone.md");
    // Status 1 marks an entry as removed while its row remains, so every lookup has to test the
    // status and not just the id.
    execute("UPDATE virtual_workspace_entries SET status = 1 WHERE id = 'gone'");
    add_entry("other", "w2", "", 1, "o.md", "other");
  }
};

TEST_F(DatabaseFiles, ReadsByEntryAndRelativePath) {
  // Relative paths match names exactly: "b/x.md" misses folder "B", and "./" is not resolved,
  // though a leading slash and backslashes are accepted. A folder named by path is simply not
  // found, while one named by its entry address gets the more precise message. An entry of another
  // workspace looks the same as a missing one.
  const struct {
    const char* path;
    const char* content;  // null: the error below
    const char* error;
  } cases[] = {
      {"mendrel-db://entry/C", "c text", nullptr},
      {"B/x.md", "in B", nullptr},
      {"B\\x.md", "in B", nullptr},
      {"/B/x.md", "in B", nullptr},
      {"a/odd.md", "odd type", nullptr},
      {"./B/x.md", nullptr, "Database file not found."},
      {"b/x.md", nullptr, "Database file not found."},
      {"B", nullptr, "Database file not found."},
      {"mendrel-db://entry/", nullptr, "Database file not found."},
      {"mendrel-db://entry/gone", nullptr, "Database file not found."},
      {"mendrel-db://entry/other", nullptr, "Database file not found."},
      {"mendrel-db://entry/fB", nullptr, "Database path must point to a file."},
      {"mendrel-db://entry/notes", nullptr, "Database path must point to a file."},
  };
  for (const auto& each : cases) {
    auto outcome = run("read_file", {{"path", each.path}}, database());
    if (each.content != nullptr) {
      EXPECT_EQ(outcome.result["file"]["content"], each.content) << each.path << "\n" << outcome;
    } else {
      EXPECT_EQ(outcome.error, each.error) << each.path << "\n" << outcome;
    }
  }
  // The answer names the file by entry address even when it was asked for by path.
  EXPECT_EQ(ok("read_file", {{"path", "B/x.md"}}, database())["file"]["filePath"],
            "mendrel-db://entry/inB");
  // The root address has the right form but no workspace id, so the failure comes from the lookup;
  // the entry address further down fails on its form.
  EXPECT_EQ(error("read_file", {{"path", "b.md"}}, {"database", "mendrel-db://root/", {}}),
            "Database file not found.");
  EXPECT_EQ(ok("read_file", {{"path", "b.md"}},
               {"database", "  mendrel-db://root/w1  ", {}})["file"]["content"],
            "b text");
  EXPECT_EQ(error("read_file", {{"path", "b.md"}}, {"database", "mendrel-db://entry/w1", {}}),
            "Invalid database workspace root path.");
}

TEST_F(DatabaseFiles, ListingIsDepthFirstFoldersFirst) {
  // The path argument does not narrow the search in a database workspace. With equal times the
  // order is that of the addresses in bytes, so "C" comes before "b".
  Json result = ok("glob_search", {{"pattern", "**"}, {"path", "ignored"}}, database());
  EXPECT_EQ(result["filenames"],
            Json::array({"mendrel-db://entry/C", "mendrel-db://entry/b", "mendrel-db://entry/inB",
                         "mendrel-db://entry/notes"}))
      << "equal times order by virtual path";
  std::vector<AgentDbFile> files;
  // No parent and an empty prefix start the walk at the top of the workspace. This order differs
  // from the one above: folders come before files at each level, and names sort by bytes within
  // each group.
  ASSERT_TRUE(list_agent_db_files(state, "w1", std::nullopt, "", files));
  std::vector<std::string> relative;
  for (const auto& file : files) relative.push_back(file.relative_path);
  EXPECT_EQ(relative, (std::vector<std::string>{"B/x.md", "a/odd.md", "C.md", "b.md"}));
}

TEST_F(DatabaseFiles, GrepCoversTheWholeWorkspace) {
  // Both hits lie outside folder "B", which shows that the path is not applied here either.
  Json result = ok("grep_search", {{"pattern", "text"}, {"path", "B"}, {"output_mode", "content"}},
                   database());
  EXPECT_EQ(result["content"], "mendrel-db://entry/C:1:c text\nmendrel-db://entry/b:1:b text");
  EXPECT_EQ(result["filenames"], Json::array({"mendrel-db://entry/C", "mendrel-db://entry/b"}));
}

TEST_F(DatabaseFiles, TreeOrdersFoldersFirstAndIgnores) {
  // A folder despite its name. It is counted as ignored and not as a directory, so the directory
  // count stays at 2.
  add_entry("logs", "w1", "fa", 0, "logs.log");
  Json result = ok("get_workspace_directory_tree", Json::object(), database());
  EXPECT_EQ(result["tree"],
            "Research/\n  - B/\n    - x.md\n  - a/\n    - odd.md\n  - C.md\n  - b.md");
  EXPECT_EQ(result["stats"]["ignored"], 1);
  EXPECT_EQ(result["stats"]["directories"], 2);
  // The entry of type 2 is included in this count.
  EXPECT_EQ(result["stats"]["files"], 4);
  EXPECT_EQ(result["workspaceRootPath"], "mendrel-db://root/w1");
  EXPECT_EQ(result["workspaceType"], "database");
  EXPECT_EQ(error("get_workspace_directory_tree", Json::object(), database("")),
            "Database workspace not found.");
}

// Rows whose parents loop must end the walk, not the process.
TEST_F(DatabaseFiles, ParentCyclesEndTheWalk) {
  // The first row has a NULL id and sits at the top; the second has an empty id and names itself
  // as its parent. The tree shows "self" under "loop", so a NULL id acts like an empty one there,
  // and following "self" down would lead back to itself for ever.
  execute(
      "INSERT INTO virtual_workspace_entries (id, workspace_id, parent_id, entry_type, name, "
      "content, status, created_at, updated_at) VALUES (NULL, 'w1', NULL, 0, 'loop', '', 0, 1, 1), "
      "('', 'w1', '', 0, 'self', '', 0, 1, 1)");
  // The looping rows are folders, so the four files are still each found once.
  EXPECT_EQ(ok("glob_search", {{"pattern", "**"}}, database())["numFiles"], 4);
  const std::string tree = ok("get_workspace_directory_tree", Json::object(), database())["tree"];
  EXPECT_NE(tree.find("  - loop/\n    - self/"), std::string::npos) << tree;
  std::vector<AgentDbFile> files;
  // These two are each other's parent, and the walk starts inside the loop, at "p".
  add_entry("p", "w3", "q", 0, "p");
  add_entry("q", "w3", "p", 0, "q");
  EXPECT_TRUE(list_agent_db_files(state, "w3", "p", "", files));
}

TEST_F(DatabaseFiles, TreeBoundsDepthAndLines) {
  std::string parent;
  // Builds a chain of ten folders, each inside the one before; the first has an empty parent and
  // so sits at the top.
  for (int i = 1; i <= 10; ++i) {
    const std::string id = "d" + std::to_string(i);
    add_entry(id, "w2", parent, 0, id);
    parent = id;
  }
  Json result = ok("get_workspace_directory_tree", Json::object(), database("w2"));
  // The tree stops after eight levels, so the count covers only the folders shown, and d9 and d10
  // are absent.
  EXPECT_EQ(result["stats"]["directories"], 8);
  EXPECT_EQ(result["tree"].get<std::string>().find("d9"), std::string::npos);
}

TEST_F(DatabaseFiles, WritesCreateFoldersAndUpdateFiles) {
  add_database_workspace("w4", "Empty");
  const auto context = database("w4");
  Json created = ok("write_file", {{"path", "notes/today.md"}, {"content", "one"}}, context);
  // The id of a new entry is generated, so it has to be looked up before the returned address can
  // be checked.
  const auto ids = query(
      "SELECT id FROM virtual_workspace_entries WHERE workspace_id = 'w4' AND name = 'today.md'");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(created["filePath"], "mendrel-db://entry/" + ids[0]);
  EXPECT_EQ(created["originalFile"], nullptr);
  EXPECT_EQ(created["type"], "create");
  EXPECT_EQ(created["workspaceType"], "database");
  // The columns are joined as type, content and "has no parent". "0::1" therefore reads as a
  // folder, with empty content, at the top level. A NULL content would make the whole joined value
  // NULL in SQLite.
  EXPECT_EQ(query("SELECT entry_type || ':' || content || ':' || (parent_id IS NULL) FROM "
                  "virtual_workspace_entries WHERE name = 'notes'"),
            std::vector<std::string>{"0::1"});

  // Writing to an existing path updates the same entry: the address stays and the old content is
  // returned.
  Json updated = ok("write_file", {{"path", "notes/today.md"}, {"content", "two"}}, context);
  EXPECT_EQ(updated["originalFile"], "one");
  EXPECT_EQ(updated["filePath"], created["filePath"]);
  ok("write_file", {{"path", created["filePath"]}, {"content", "three"}}, context);
  // Folder names match by exact letters, so this creates a second folder instead of reusing
  // "notes".
  ok("write_file", {{"path", "Notes/today.md"}, {"content", "other"}}, context);
  // Blanks are trimmed from the ends of the whole path but not from each segment, so the folder is
  // stored as "notes " with its trailing blank.
  ok("write_file", {{"path", " notes /a.md"}, {"content", ""}}, context);
  ok("write_file", {{"path", "README"}, {"content", "r"}}, context);
  EXPECT_EQ(query("SELECT name FROM virtual_workspace_entries WHERE workspace_id = 'w4' AND "
                  "entry_type = 0 ORDER BY name"),
            (std::vector<std::string>{"Notes", "notes", "notes "}));

  // Editing accepts a backslash as separator, as reading does, whereas write_file refuses one. The
  // old string is the content set by the write through the entry address above.
  Json edited =
      ok("edit_file",
         {{"path", "notes\\today.md"}, {"old_string", "three"}, {"new_string", "four"}}, context);
  EXPECT_EQ(edited["originalFile"], "three");
  EXPECT_EQ(edited["filePath"], created["filePath"]);
  EXPECT_EQ(ok("read_file", {{"path", created["filePath"]}}, context)["file"]["content"], "four");
}

TEST_F(DatabaseFiles, WriteRefusalsCreateNothing) {
  add_database_workspace("w4", "Empty");
  const auto context = database("w4");
  ok("write_file", {{"path", "notes/today.md"}, {"content", "t"}}, context);
  // Counted after the setup write, so any row left by a refused call shows up at the end.
  const auto before = query("SELECT count(*) FROM virtual_workspace_entries");
  const std::string folder =
      "mendrel-db://entry/" +
      query("SELECT id FROM virtual_workspace_entries WHERE workspace_id = 'w4' AND entry_type = 0")
          .at(0);
  // The whole path has to be checked before the first folder is made: "new/../b.md" is bad only at
  // its second segment, and creating "new" on the way would change the count. The last row names a
  // live file that belongs to workspace w1.
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {"notes", "write_file path must point to a database file."},
      {"notes/today.md/x.md", "write_file database path crosses an existing file."},
      {"new//b.md", "write_file database path contains an invalid segment."},
      {"./a.md", "write_file database path contains an invalid segment."},
      {"new/../b.md", "write_file database path contains an invalid segment."},
      {"new\\b.md", "write_file database path contains an invalid segment."},
      {"new/", "write_file database path contains an invalid segment."},
      {"/a.md", "write_file database relative paths cannot start with /."},
      {"mendrel-db://root/x/a.md",
       "write_file database paths must use mendrel-db://entry/... or a workspace-relative path."},
      {"mendrel-db://entry",
       "write_file database paths must use mendrel-db://entry/... or a workspace-relative path."},
      {folder, "Database path must point to a file."},
      {"mendrel-db://entry/b", "Database file not found."},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(error("write_file", {{"path", each.path}, {"content", "x"}}, context), each.error)
        << each.path;
  }
  // Editing never creates a file, unlike writing.
  EXPECT_EQ(error("edit_file", {{"path", "nothing.md"}, {"old_string", "a"}, {"new_string", "b"}},
                  context),
            "Database file not found.");
  // A workspace that does not exist, or was removed, takes no entry.
  execute("UPDATE virtual_workspaces SET status = 1 WHERE id = 'w2'");
  for (const char* workspace : {"missing", "w2"}) {
    EXPECT_EQ(error("write_file", {{"path", "new/a.md"}, {"content", "x"}}, database(workspace)),
              "Database workspace not found.")
        << workspace;
  }
  // One comparison covers all the refusals above, including the folder "new" that the missing and
  // removed workspaces must not receive.
  EXPECT_EQ(query("SELECT count(*) FROM virtual_workspace_entries"), before);
}

// An entry removed between the read and the update must not be reported written.
TEST_F(DatabaseFiles, UpdateOfARemovedEntryFails) {
  // The row still exists with status 1, so an update that matched on the id alone would succeed
  // and change it.
  EXPECT_EQ(update_agent_db_content(state, "gone", "x").error(), "Database file not found.");
  EXPECT_TRUE(update_agent_db_content(state, "b", "x"));
  EXPECT_EQ(query("SELECT content FROM virtual_workspace_entries WHERE id = 'gone'"),
            std::vector<std::string>{""});
}

}  // namespace
}  // namespace mendrel::agent::tools::testing
