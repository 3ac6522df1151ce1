// grep_search, glob_search and the directory tree on a disk workspace.
#include <glib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "tool_fixture.h"

namespace mendrel::agent::tools::testing {
namespace {

// Runs grep_search, glob_search and get_workspace_directory_tree over small disk trees built for
// each test. Results carry absolute paths, so expectations are formed with file, and set_time
// fixes the modification times on which the glob order depends. The tests cover what is found as
// well as what is left out: ignored folders, links, pipes, binary and oversized files. Where the
// order of grep results is not the point, names are sorted before they are compared.
class Search : public ToolTest {
 protected:
  std::string file(const std::string& relative) const { return (root / relative).string(); }
  void set_time(const std::string& relative, long seconds) {
    // The first entry is the access time and the second the modification time; both are set to the
    // same whole second so that ties can be made on purpose.
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes((root / relative).c_str(), times);
  }
};

// An option of the wrong type gives way to its long name: "-B" 2.0 yields to before 1, and "-A"
// "3" to after 2. An explicit zero does count, so with "-B" 0 and context 2 only the lines after
// the match are added. A huge count stops at the end of the file.
TEST_F(Search, GrepContentWithContext) {
  write("F.md", "a\nb\nmatch\nc\nd\n");
  const std::string f = file("F.md");
  const struct {
    Json options;
    std::string content;
  } cases[] = {
      {{{"-C", 1}}, f + ":2:b\n" + f + ":3:match\n" + f + ":4:c"},
      {{{"-C", 1}, {"-n", false}}, f + ":b\n" + f + ":match\n" + f + ":c"},
      {{{"-B", 2.0}, {"before", 1}}, f + ":2:b\n" + f + ":3:match"},
      {{{"-A", "3"}, {"after", 2}}, f + ":3:match\n" + f + ":4:c\n" + f + ":5:d"},
      {{{"after", 18446744073709551615u}}, f + ":3:match\n" + f + ":4:c\n" + f + ":5:d"},
      {{{"-B", 0}, {"context", 2}}, f + ":3:match\n" + f + ":4:c\n" + f + ":5:d"},
  };
  for (const auto& each : cases) {
    Json input = each.options;
    // The blanks have to be trimmed from the pattern, since no line of the file contains them.
    input["pattern"] = " match ";
    input["output_mode"] = "content";
    const Json result = ok("grep_search", input, disk());
    EXPECT_EQ(result["content"], each.content) << input.dump();
    EXPECT_EQ(result["filenames"], Json::array({f}));
  }
}

TEST_F(Search, GrepWindowsAreNotMerged) {
  write("F.md", "1\n2\n3\n4\nx\nx\n7\n8\n");
  const Json result =
      ok("grep_search", {{"pattern", "x"}, {"output_mode", "content"}, {"-C", 1}, {"-n", false}},
         disk());
  const std::string f = file("F.md");
  EXPECT_EQ(result["content"],
            f + ":4\n" + f + ":x\n" + f + ":x\n" + f + ":x\n" + f + ":x\n" + f + ":7");
  EXPECT_EQ(result["numLines"], 6);
}

// Count mode searches the file as one text, so "^# " finds nothing in a.md, where it does not open
// the file; the other modes go line by line and find it. The multiline flag has an effect only in
// count mode. Unlike the context options, "-i" with a wrong type does not yield to
// caseInsensitive.
TEST_F(Search, GrepModesAndFlags) {
  // The pattern "a" occurs three times here, once in c.md and once in m.md: five matches in three
  // files. A head_limit of 1 shortens the file list to one but leaves the total at 5.
  write("a.md", "banana\n# Title\n# Second\n");
  write("b.md", "Apple X\r\nb");
  // Without its line break this text is 13 characters, 14 with it, so "x*" matches empty at 15
  // positions, the end included.
  write("c.md", "no match here\n");
  write("m.md", "xa\nb");
  const struct {
    Json input;
    Json expected;  // members compared
  } cases[] = {
      {{{"pattern", "a"}, {"output_mode", "count"}}, {{"numMatches", 5}, {"numFiles", 3}}},
      {{{"pattern", "^# "}, {"output_mode", "count"}}, {{"numMatches", 0}, {"numFiles", 0}}},
      {{{"pattern", "^# "}}, {{"filenames", {file("a.md")}}, {"mode", "files_with_matches"}}},
      {{{"pattern", "a.b"}, {"output_mode", "count"}, {"multiline", true}},
       {{"numMatches", 1}, {"filenames", {file("m.md")}}}},
      {{{"pattern", "a.b"}, {"multiline", true}}, {{"numFiles", 0}}},
      {{{"pattern", "X$"}}, {{"filenames", {file("b.md")}}}},
      {{{"pattern", "apple"}, {"-i", "yes"}, {"caseInsensitive", true}}, {{"numFiles", 0}}},
      {{{"pattern", "apple"}, {"caseInsensitive", true}}, {{"numFiles", 1}}},
      {{{"pattern", "a"}, {"output_mode", "Content"}},
       {{"mode", "Content"}, {"content", nullptr}, {"numLines", nullptr}}},
      {{{"pattern", "a"}, {"output_mode", "count"}, {"head_limit", 1}},
       {{"numFiles", 1}, {"numMatches", 5}, {"appliedLimit", 1}}},
      {{{"pattern", "a"}, {"head_limit", 0}}, {{"filenames", Json::array()}, {"numFiles", 0}}},
      {{{"pattern", "a"}, {"offset", 9}}, {{"filenames", Json::array()}, {"appliedOffset", 9}}},
      {{{"pattern", "a"}, {"glob", ""}}, {{"numFiles", 0}}},
      {{{"pattern", "b"}, {"glob", "b*"}}, {{"filenames", {file("b.md")}}}},
      {{{"pattern", "x*"}, {"output_mode", "count"}, {"glob", "c.md"}}, {{"numMatches", 15}}},
  };
  for (const auto& each : cases) {
    const Json result = ok("grep_search", each.input, disk());
    // Only the members named in the case are compared, so a case can stay silent about the rest of
    // the answer.
    for (const auto& [key, value] : each.expected.items()) {
      EXPECT_EQ(result[key], value) << each.input.dump() << " " << key << "\n" << result.dump();
    }
  }
}

TEST_F(Search, GrepUnicodeClasses) {
  write("digits.md", "\u0663\u0664\n");  // Arabic-Indic digits
  write("space.md", "a\u3000b\n");       // ideographic space
  write("word.md", "\u00e9t\u00e9\n");   // letters beyond ASCII
  write("ascii.md", "--\n");
  const struct {
    const char* pattern;
    // Must be listed in sorted order, because only the found names are sorted before the
    // comparison.
    std::vector<std::string> files;
  } cases[] = {
      {"^\\d+$", {"digits.md"}},
      {"a\\sb", {"space.md"}},
      {"^\\w+$", {"digits.md", "word.md"}},
      {"^[\\w]+$", {"digits.md", "word.md"}},
      {"^\\W+$", {"ascii.md"}},
  };
  for (const auto& each : cases) {
    std::vector<std::string> expected;
    for (const auto& name : each.files) expected.push_back(file(name));
    auto found = ok("grep_search", {{"pattern", each.pattern}}, disk())["filenames"]
                     .get<std::vector<std::string>>();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << each.pattern;
  }
}

TEST_F(Search, GrepFiltersPagesAndSkipsWhatItCannotRead) {
  write("a.md", "hit\n");
  write("B.Md", "hit\n");
  write("c.markdown", "hit\n");
  write("Makefile", "hit\n");
  write(".gitignore", "hit\n");
  write("x.tar.gz", "hit\n");
  write("bin.md", std::string("hit\0", 4));
  // The match stands in the first line, so only the size, four bytes over 10 MiB, can keep this
  // file out.
  write("big.md", "hit\n" + std::string(10485760, 'a'));
  write("node_modules/x.md", "hit\n");
  std::ofstream(dir.path() / "outside.md") << "hit\n";
  std::filesystem::create_symlink(dir.path() / "outside.md", root / "link.md");
  // Opening a pipe for reading waits for a writer, so a search that tried it would hang instead of
  // failing.
  ASSERT_EQ(::mkfifo((root / "pipe.md").c_str(), 0600), 0);

  const auto names = [&](const Json& input) {
    std::vector<std::string> found;
    const Json result = ok("grep_search", input, disk());
    for (const auto& name : result["filenames"]) {
      found.push_back(std::filesystem::path(name.get<std::string>()).filename());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names({{"pattern", "hit"}}),
            (Names{".gitignore", "B.Md", "Makefile", "a.md", "c.markdown", "x.tar.gz"}));
  // The type is trimmed, loses its dot and ignores case, but must equal the extension: c.markdown
  // stays out.
  EXPECT_EQ(names({{"pattern", "hit"}, {"type", " .MD "}}), (Names{"B.Md", "a.md"}));
  // A bare dot asks for files without an extension, and a name that only starts with a dot has
  // none.
  EXPECT_EQ(names({{"pattern", "hit"}, {"type", "."}}), (Names{".gitignore", "Makefile"}));
  // Only the part after the last dot is the extension, so x.tar.gz is found as "gz" and not as
  // "tar.gz".
  EXPECT_EQ(names({{"pattern", "hit"}, {"type", "tar.gz"}}), Names{});
  // A type that is not a string switches the filter off and also hides fileType, so all six files
  // return.
  EXPECT_EQ(names({{"pattern", "hit"}, {"type", 5}, {"fileType", "md"}}).size(), 6u);
  EXPECT_EQ(names({{"pattern", "hit"}, {"fileType", "gz"}}), Names{"x.tar.gz"});

  // Six files hold one hit each, so offset 5 leaves one although the limit allows two.
  const Json page = ok(
      "grep_search",
      {{"pattern", "hit"}, {"output_mode", "content"}, {"offset", 5}, {"head_limit", 2}}, disk());
  EXPECT_EQ(page["filenames"].size(), 1u);
  EXPECT_EQ(page["numLines"], 1);
}

TEST_F(Search, GrepPathNarrowsTheSearch) {
  write("docs/a.md", "hit");
  write("b.md", "hit");
  write("notes.md", "hit");
  EXPECT_EQ(ok("grep_search", {{"pattern", "hit"}, {"path", "docs"}, {"glob", "docs/*.md"}},
               disk())["filenames"],
            Json::array({file("docs/a.md")}));
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"../ws", "Workspace tool path cannot contain parent-directory traversal."},
      {"/", "Workspace tool path escapes the active workspace root."},
      {"notes.md", "Workspace tool path must point to a directory."},
      {"gone", "No such file or directory (os error 2)"},
  };
  // Both search tools must answer a bad path with the same text; "../ws" is refused although it
  // leads back to the root.
  for (const auto& each : cases) {
    EXPECT_EQ(error("grep_search", {{"pattern", "x"}, {"path", each.path}}, disk()), each.error);
    EXPECT_EQ(error("glob_search", {{"pattern", "x"}, {"path", each.path}}, disk()), each.error);
  }
}

TEST_F(Search, GlobNewestFirstAtMostAHundred) {
  for (int i = 0; i < 150; ++i) {
    // Starting at 1000 gives all names the same width, so their text order is also their numeric
    // order.
    write("notes/n" + std::to_string(1000 + i) + ".md");
    set_time("notes/n" + std::to_string(1000 + i) + ".md", 1000000);
  }
  write("a.md");
  set_time("a.md", 1000000);
  write("b.md");
  set_time("b.md", 2000000);
  write("node_modules/x.md");
  write(".git/y.md");
  std::ofstream(dir.path() / "outside.md") << "";
  std::filesystem::create_symlink(dir.path() / "outside.md", root / "link.md");

  Json top = ok("glob_search", {{"pattern", "*.md"}}, disk());
  EXPECT_EQ(top["filenames"], Json::array({file("b.md"), file("a.md")}));
  EXPECT_EQ(top["numFiles"], 2);
  // The pattern is matched from the root here too, so "*.md" cannot reach notes/n1000.md even when
  // the path is notes.
  EXPECT_EQ(ok("glob_search", {{"pattern", "*.md"}, {"path", "notes"}}, disk())["numFiles"], 0);
  EXPECT_EQ(ok("glob_search", {{"pattern", "{a,b}.md"}}, disk())["numFiles"], 2);
  EXPECT_EQ(ok("glob_search", {{"pattern", "*.{md,txt}"}, {"path", " . "}}, disk())["numFiles"], 2);

  Json all = ok("glob_search", {{"pattern", "**/*.md"}}, disk());
  // 150 notes plus a.md and b.md make 152 matches, cut to 100. The newest comes first and equal
  // times are ordered by path, which puts a.md ahead of the notes.
  EXPECT_EQ(all["numFiles"], 100);
  EXPECT_EQ(all["truncated"], true);
  EXPECT_EQ(all["filenames"][0], file("b.md"));
  EXPECT_EQ(all["filenames"][1], file("a.md"));
  EXPECT_EQ(all["filenames"][2], file("notes/n1000.md"));
  EXPECT_TRUE(all["durationMs"].is_number_integer());

  // Removes 50 notes so that exactly 100 remain: a full list is not yet a truncated one.
  for (int i = 100; i < 150; ++i)
    std::filesystem::remove(root / ("notes/n" + std::to_string(1000 + i) + ".md"));
  Json exactly = ok("glob_search", {{"pattern", "notes/**"}}, disk());
  EXPECT_EQ(exactly["numFiles"], 100);
  EXPECT_EQ(exactly["truncated"], false);
}

// An ignored folder counts once, whatever it holds: Archive, ideas, .git, node_modules, dist,
// debug.log and settings.json make 7. The link is neither shown nor counted, and the root is not
// among the directories.
TEST_F(Search, TreeShowsSortedEntriesAndCounts) {
  write("Archive/old.md");
  write("a.md");
  write("ideas/x.md");
  write(".git/config");
  write("node_modules/m/index.js");
  write("dist/app.js");
  write("debug.log");
  write(".vscode/settings.json");
  std::filesystem::create_symlink(root / "a.md", root / "link.md");
  write(".mendrelignore", "ideas/\n");
  Json result = ok("get_workspace_directory_tree", {{"mendrelignore", "Archive/, *.json"}},
                   {"filesystem", root.string(), " notes/a.md "});
  const std::string name = root.filename();
  EXPECT_EQ(result["tree"], name + "/\n  - .mendrelignore\n  - .vscode/\n  - a.md");
  EXPECT_EQ(result["stats"], Json::parse(R"({"directories":1,"files":2,"ignored":7,"maxDepth":8,
                                             "maxNodes":1200,"truncated":false,"unreadable":0})"));
  EXPECT_EQ(result["currentFilePath"], "notes/a.md");
  EXPECT_EQ(result["workspaceRootPath"], root.string());
  EXPECT_EQ(result["workspaceType"], "filesystem");
  EXPECT_EQ(result["ok"], true);
  // The 21 built-in patterns, one from .mendrelignore and two from the argument.
  EXPECT_EQ(result["ignoredPatterns"].size(), 21u + 3u);
}

TEST_F(Search, TreeBounds) {
  std::string deep;
  for (int i = 1; i <= 10; ++i) {
    deep += (i > 1 ? "/d" : "d") + std::to_string(i);
    std::filesystem::create_directories(root / deep);
  }
  Json result = ok("get_workspace_directory_tree", Json::object(), disk());
  // Ten folders are nested, but the tree stops at depth 8. Each level indents by two spaces, so d8
  // stands behind 16.
  EXPECT_EQ(result["stats"]["directories"], 8);
  EXPECT_NE(result["tree"].get<std::string>().find("\n" + std::string(16, ' ') + "- d8/"),
            std::string::npos);
  EXPECT_EQ(result["tree"].get<std::string>().find("d9"), std::string::npos);
  EXPECT_EQ(result["currentFilePath"], "No active file");

  std::filesystem::remove_all(root / "d1");
  for (int i = 0; i < 1500; ++i) write("f" + std::to_string(10000 + i) + ".md");
  result = ok("get_workspace_directory_tree", Json::object(), disk());
  const std::string tree = result["tree"];
  // 1500 entries and the closing marker each start a new line. All files of the folder are listed
  // although they pass the 1200 nodes; at 14 characters a line they stay near 21000, so the
  // character limit plays no part.
  EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n'), 1501);
  EXPECT_TRUE(
      tree.ends_with("\n... truncated because the directory tree exceeded Mendrel Agent limits."));
  EXPECT_EQ(result["stats"]["truncated"], true);
  EXPECT_EQ(result["stats"]["files"], 1500);
}

TEST_F(Search, TreeCutsAtThirtyThousandCharacters) {
  std::string wide;
  for (int i = 0; i < 60; ++i) wide += "\u4e2d";
  // Each line takes 69 characters, so 500 of them reach 34500 and pass the limit, while the number
  // of entries stays well below 1200.
  for (int i = 0; i < 500; ++i) write(std::to_string(1000 + i) + wide);
  const std::string tree = ok("get_workspace_directory_tree", Json::object(), disk())["tree"];
  const auto marker =
      std::string("\n... truncated because the directory tree exceeded Mendrel Agent limits.");
  ASSERT_TRUE(tree.ends_with(marker));
  const std::string kept = tree.substr(0, tree.size() - marker.size());
  EXPECT_EQ(g_utf8_strlen(kept.data(), static_cast<gssize>(kept.size())), 30000);
}

TEST_F(Search, TreeCountsUnreadableFolders) {
  // Permission bits do not stop root, so the folder would be readable and the count would stay 0.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  write("locked/secret.md");
  ::chmod((root / "locked").c_str(), 0);
  // The mode is restored right after the call, before the expectations, so that the temporary
  // folder can be cleaned up whatever they say.
  Json result = ok("get_workspace_directory_tree", Json::object(), disk());
  ::chmod((root / "locked").c_str(), 0755);
  EXPECT_EQ(result["stats"]["unreadable"], 1);
  EXPECT_NE(result["tree"].get<std::string>().find("  - locked/"), std::string::npos);
}

}  // namespace
}  // namespace mendrel::agent::tools::testing
