// read_file, edit_file and write_file on a disk workspace: windows of lines, exact
// edits, whole writes, and every path that must stay inside the root.
#include <sys/stat.h>

#include "tool_fixture.h"

namespace mendrel::agent::tools::testing {
namespace {

// Checks read_file, edit_file and write_file on real files. A test first puts files under root
// with write, then sends a call through ok or error, and often reads the disk again, since a
// correct answer alone does not prove that the right bytes were changed. Files placed directly in
// dir.path() lie outside root and are the bait for paths that try to leave it. Several tests walk
// a table of cases that share this one workspace, so a file changed by one case must be written
// again for the next.
class DiskFiles : public ToolTest {};

// Lines count from zero, and a final line break closes the last line instead of opening an empty
// one: "a\n\n" has two lines, not three. CRLF comes back as LF, while a carriage return on its own
// stays in the text and splits nothing.
TEST_F(DiskFiles, ReadWindowsOfLines) {
  write("empty.md");
  write("crlf.md", "a\r\nb\r\n");
  write("blank.md", "a\n\n");
  write("five.md", "1\n2\n3\n4\n5");
  write("lone-cr.md", "a\rb\n");
  const struct {
    const char* path;
    Json window;
    const char* content;
    // start_line is the offset held to the line count: offset 9 in a file of five lines reports 5
    // and no lines. total_lines covers the file whatever the window is.
    int num_lines, start_line, total_lines;
  } cases[] = {
      {"empty.md", Json::object(), "", 0, 0, 0},
      {"crlf.md", Json::object(), "a\nb", 2, 0, 2},
      {"blank.md", Json::object(), "a\n", 2, 0, 2},
      {"lone-cr.md", Json::object(), "a\rb", 1, 0, 1},
      {"five.md", {{"offset", 1}, {"limit", 2}}, "2\n3", 2, 1, 5},
      {"five.md", {{"offset", 9}}, "", 0, 5, 5},
      {"five.md", {{"limit", 0}}, "", 0, 0, 5},
      {"five.md", {{"offset", 3}, {"limit", 18446744073709551615u}}, "4\n5", 2, 3, 5},
      {"five.md", {{"offset", -1}, {"limit", -1}}, "1\n2\n3\n4\n5", 5, 0, 5},
      {"five.md", {{"offset", 2.5}, {"limit", "3"}}, "1\n2\n3\n4\n5", 5, 0, 5},
      {"five.md", {{"offset", nullptr}, {"limit", 2.0}}, "1\n2\n3\n4\n5", 5, 0, 5},
  };
  for (const auto& each : cases) {
    Json input = each.window;
    input["path"] = each.path;
    const Json result = ok("read_file", input, disk());
    EXPECT_EQ(result, (Json{{"file",
                             {{"content", each.content},
                              {"filePath", (root / each.path).string()},
                              {"numLines", each.num_lines},
                              {"startLine", each.start_line},
                              {"totalLines", each.total_lines}}},
                            {"type", "text"}}))
        << input.dump();
  }
}

TEST_F(DiskFiles, ReadRefusesWhatIsNotTextInsideTheRoot) {
  // One byte over 10 MiB, while limit.md is exactly 10 MiB and must still be read: the limit is
  // inclusive.
  write("big.md", std::string(10485761, 'a'));
  write("limit.md", std::string(10485760, 'a'));
  write("nul.md", std::string("a\0b", 3));
  // In UTF-8 the byte e9 opens a three-byte sequence, and here nothing follows it.
  write("latin1.md", "caf\xe9");
  write("notes/a.md", "x");
  // The path of this folder begins with the same characters as root's own path, so a check by
  // plain string prefix would take it for the inside.
  std::filesystem::create_directories(dir.path() / "ws-sibling");
  std::ofstream(dir.path() / "ws-sibling" / "secret.md") << "secret";
  std::ofstream(dir.path() / "outside.md") << "outside";
  std::filesystem::create_symlink(dir.path() / "outside.md", root / "link.md");
  const struct {
    // "notes/../notes/a.md" would end inside the root and is refused all the same: one ".."
    // component is enough, also behind a backslash.
    std::string path;
    const char* error;
  } cases[] = {
      {"big.md", "File is too large for Mendrel Agent read_file."},
      {"nul.md", "file appears to be binary"},
      {"latin1.md", "stream did not contain valid UTF-8"},
      {"notes/../notes/a.md", "read_file path cannot contain parent-directory traversal."},
      {"..\\outside.md", "read_file path cannot contain parent-directory traversal."},
      {"link.md", "read_file path escapes the active workspace root."},
      {(dir.path() / "outside.md").string(), "read_file path escapes the active workspace root."},
      {(dir.path() / "ws-sibling/secret.md").string(),
       "read_file path escapes the active workspace root."},
      {".", "read_file path must point to a file."},
      {"notes", "read_file path must point to a file."},
      {"missing.md", "No such file or directory (os error 2)"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(error("read_file", {{"path", each.path}}, disk()), each.error) << each.path;
  }
  // Limit 0 keeps the answer small, but the count still covers the file: 10 MiB without a line
  // break is one line.
  EXPECT_EQ(ok("read_file", {{"path", "limit.md"}, {"limit", 0}}, disk())["file"]["totalLines"], 1);
  // Two dots are traversal only as a whole path component, so names that merely start with them
  // stay usable.
  for (const char* ordinary : {"notes/...md", "notes/..a.md"}) {
    write(ordinary, "ok");
    EXPECT_EQ(ok("read_file", {{"path", ordinary}}, disk())["file"]["content"], "ok") << ordinary;
  }
  EXPECT_EQ(ok("read_file", {{"path", (root / "notes/a.md").string()}}, disk())["file"]["filePath"],
            (root / "notes/a.md").string());
}

// Without replace_all only the first occurrence changes. Replacement runs left to right without
// overlap, so "aa" to "b" turns "aaa" into "ba". An argument of the wrong type yields to its
// camel-case twin: old_string 1 gives way to oldString, and replace_all "true" without a twin
// means false.
TEST_F(DiskFiles, EditReplacesExactText) {
  const struct {
    const char* before;
    Json input;
    const char* after;
  } cases[] = {
      {"foo foo", {{"old_string", "foo"}, {"new_string", "bar"}}, "bar foo"},
      {"foo foo", {{"old_string", "foo"}, {"new_string", "bar"}, {"replace_all", true}}, "bar bar"},
      {"aaa", {{"old_string", "aa"}, {"new_string", "b"}, {"replace_all", true}}, "ba"},
      {"foo foo",
       {{"old_string", "foo"},
        {"new_string", "bar"},
        {"replace_all", "true"},
        {"replaceAll", true}},
       "bar bar"},
      {"foo foo",
       {{"old_string", "foo"}, {"new_string", "bar"}, {"replace_all", "true"}},
       "bar foo"},
      {"foo", {{"old_string", 1}, {"oldString", "foo"}, {"newString", "bar"}}, "bar"},
  };
  for (const auto& each : cases) {
    const auto file = write("a.md", each.before);
    Json input = each.input;
    input["path"] = "a.md";
    const Json result = ok("edit_file", input, disk());
    EXPECT_EQ(read(file), each.after) << input.dump();
    EXPECT_EQ(result["originalFile"], each.before);
    EXPECT_EQ(result["workspaceType"], "filesystem");
    EXPECT_EQ(result["filePath"], file.string());
    EXPECT_EQ(result["gitDiff"], nullptr);
    EXPECT_EQ(result["userModified"], false);
  }
  // read_file would show this file as "a\nb", but an edit matches the stored bytes, so text copied
  // from a read across a CRLF break is not found.
  write("crlf.md", "a\r\nb");
  EXPECT_EQ(error("edit_file", {{"path", "crlf.md"}, {"old_string", "a\nb"}, {"new_string", "x"}},
                  disk()),
            "old_string not found in file");
}

// The patch is not a minimal diff: one hunk removes every old line and then adds every new one,
// 1000 + 1000 = 2000 entries for a single changed line.
TEST_F(DiskFiles, EditPatchListsWholeFileAndKeepsMode) {
  std::string before, after;
  for (int i = 1; i <= 1000; ++i) {
    before += "line " + std::to_string(i) + "\n";
    after += (i == 500 ? std::string("changed") : "line " + std::to_string(i)) + "\n";
  }
  const auto file = write("long.md", before);
  ::chmod(file.c_str(), 0640);
  const Json result =
      ok("edit_file",
         {{"path", "long.md"}, {"old_string", "line 500\n"}, {"new_string", "changed\n"}}, disk());
  EXPECT_EQ(read(file), after);
  const Json& hunk = result["structuredPatch"][0];
  EXPECT_EQ(hunk["oldLines"], 1000);
  EXPECT_EQ(hunk["newLines"], 1000);
  EXPECT_EQ(hunk["oldStart"], 1);
  EXPECT_EQ(hunk["lines"].size(), 2000u);
  EXPECT_EQ(hunk["lines"][0], "-line 1");
  // The 1000 removed lines fill indexes 0 to 999, so the 500th added line stands at 1499.
  EXPECT_EQ(hunk["lines"][1499], "+changed");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(DiskFiles, EditThatWouldGrowPastTheLimitLeavesTheFile) {
  // 1 + 10485759 bytes is exactly the limit, so the file itself is accepted and only the result,
  // one byte longer, is refused.
  const auto file = write("a.md", "x" + std::string(10485759, 'a'));
  EXPECT_EQ(
      error("edit_file", {{"path", "a.md"}, {"old_string", "x"}, {"new_string", "yy"}}, disk()),
      "content is too large (10485761 bytes, max 10485760 bytes)");
  EXPECT_EQ(read(file).substr(0, 2), "xa");
}

TEST_F(DiskFiles, WriteCreatesAndUpdates) {
  Json created = ok("write_file", {{"path", "notes/a/b/c.md"}, {"content", "one\ntwo\n"}}, disk());
  EXPECT_EQ(read(root / "notes/a/b/c.md"), "one\ntwo\n");
  EXPECT_EQ(created["type"], "create");
  EXPECT_EQ(created["originalFile"], nullptr);
  EXPECT_EQ(created["filePath"], (root / "notes/a/b/c.md").string());
  EXPECT_EQ(
      created["structuredPatch"],
      Json::parse(
          R"([{"lines":["+one","+two"],"newLines":2,"newStart":1,"oldLines":0,"oldStart":1}])"));

  // Empty content has no lines to add, hence no hunk, but the file is still created: the next call
  // finds it and reports an update.
  EXPECT_EQ(ok("write_file", {{"path", "new.md"}, {"content", ""}}, disk())["structuredPatch"],
            Json::array());
  Json updated = ok("write_file", {{"path", "new.md"}, {"content", "x"}}, disk());
  EXPECT_EQ(updated["type"], "update");
  // Empty text, not null: null marks a file that did not exist before the call.
  EXPECT_EQ(updated["originalFile"], "");
  EXPECT_EQ(read(root / "new.md"), "x");
}

TEST_F(DiskFiles, WriteRefusals) {
  write("notes/today.md", "t");
  write("nul.md", std::string("a\0b", 3));
  std::filesystem::create_directories(dir.path() / "ws-sibling");
  std::ofstream(dir.path() / "outside.md") << "outside";
  std::filesystem::create_symlink(dir.path(), root / "out-link");
  std::filesystem::create_symlink(dir.path() / "outside.md", root / "outside-link.md");
  const struct {
    // A std::string, because a plain C string would end at the NUL and turn that case into the
    // path "a".
    std::string path;
    const char* error;
  } cases[] = {
      {"notes", "write_file path must point to a file."},
      {"notes/today.md/x.md", "write_file parent path must be a directory."},
      {"a/../b.md", "write_file path cannot contain parent-directory traversal."},
      {std::string("a\0b.md", 6), "write_file path cannot contain NUL bytes."},
      {"nul.md", "file appears to be binary"},
      {"outside-link.md", "write_file path escapes the active workspace root."},
      {(dir.path() / "outside.md").string(), "write_file path escapes the active workspace root."},
      {(dir.path() / "new/x.md").string(),
       "write_file parent path is outside the active workspace root."},
      {(dir.path() / "ws-sibling/x.md").string(),
       "write_file parent path is outside the active workspace root."},
      {"out-link/x.md", "write_file parent path escapes the active workspace root."},
      {"out-link/new/x.md", "write_file parent path escapes the active workspace root."},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(error("write_file", {{"path", each.path}, {"content", "new"}}, disk()), each.error)
        << each.path;
  }
  EXPECT_EQ(read(dir.path() / "outside.md"), "outside");
  // Parent folders must not be made before the path is checked: both new/x.md and
  // out-link/new/x.md would leave this folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "ws-sibling/x.md"));
  EXPECT_EQ(read(root / "nul.md"), std::string("a\0b", 3));
}

// A link whose target does not exist yet must not become a way out of the root.
TEST_F(DiskFiles, WriteNeverFollowsADanglingLink) {
  std::filesystem::create_symlink(dir.path() / "planted.md", root / "dangling.md");
  // An existence test that follows links reports a dangling link as absent, so code relying on it
  // would go on to create a new file here.
  EXPECT_EQ(error("write_file", {{"path", "dangling.md"}, {"content", "x"}}, disk()),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "planted.md"));
  EXPECT_TRUE(std::filesystem::is_symlink(root / "dangling.md"));
}

TEST_F(DiskFiles, WritesReplaceTheFileInsteadOfWritingInPlace) {
  const auto file = write("a.md", "old");
  // A hard link shares the bytes: an in-place write would change it too.
  std::filesystem::create_hard_link(file, dir.path() / "hard-link.md");
  ::chmod(file.c_str(), 0600);
  // Both tools run on the same path, so an in-place write by either one would show in the hard
  // link.
  ok("write_file", {{"path", "a.md"}, {"content", "new"}}, disk());
  ok("edit_file", {{"path", "a.md"}, {"old_string", "new"}, {"new_string", "newer"}}, disk());
  EXPECT_EQ(read(file), "newer");
  EXPECT_EQ(read(dir.path() / "hard-link.md"), "old");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // A newly created file gets its mode from the umask, so the old mode has to be carried over to
  // the replacement.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    EXPECT_EQ(entry.path().filename(), "a.md") << "no temporary file stays behind";
  }
}

}  // namespace
}  // namespace mendrel::agent::tools::testing
