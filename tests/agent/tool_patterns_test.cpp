// The pattern language of the file tools: slashes, braces, glob matching (also on
// patterns that would make a backtracking matcher explode) and ignore lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include "agent/tools/files/patterns.h"
#include "agent/tools/files/unicode_regex.h"
#include "support/temp_dir.h"

namespace mendrel::agent::tools {
namespace {

using Strings = std::vector<std::string>;

// Backslashes become slashes and all leading slashes go, so an absolute-looking pattern turns
// relative. A trailing slash and a leading "./" are kept.
TEST(Patterns, NormalizeSlashes) {
  EXPECT_EQ(normalize_slashes("\\docs\\a.md"), "docs/a.md");
  EXPECT_EQ(normalize_slashes("//x/y/"), "x/y/");
  EXPECT_EQ(normalize_slashes("/"), "");
  EXPECT_EQ(normalize_slashes("./a"), "./a");
}

// The leftmost group varies slowest, an empty alternative counts, and a brace that is never closed
// stays literal.
TEST(Patterns, ExpandBraces) {
  EXPECT_EQ(expand_braces("{a,b}.md").value(), (Strings{"a.md", "b.md"}));
  EXPECT_EQ(expand_braces("{a,b}/{c,d}").value(), (Strings{"a/c", "a/d", "b/c", "b/d"}));
  EXPECT_EQ(expand_braces("x{a,}").value(), (Strings{"xa", "x"}));
  EXPECT_EQ(expand_braces("x{}").value(), (Strings{"x"}));
  EXPECT_EQ(expand_braces("{a,b").value(), (Strings{"{a,b"}));
  // Groups do not nest: the first "}" closes the first "{". The alternatives "a", "{b" and "c"
  // each get the leftover "}", and the "{b}" made this way is expanded once more to "b".
  EXPECT_EQ(expand_braces("{a,{b,c}}").value(), (Strings{"a}", "b", "c}"}));
  std::string alternatives = "{0";
  // Adds 1 to 63 to the opening 0, which makes exactly 64 alternatives; the ",64" appended below
  // makes the 65th.
  for (int i = 1; i < 64; ++i) alternatives += "," + std::to_string(i);
  EXPECT_EQ(expand_braces(alternatives + "}").value().size(), 64u);
  EXPECT_EQ(expand_braces(alternatives + ",64}").error(),
            "glob_search brace expansion cannot exceed 64 patterns.");
  // The limit holds for the product of the groups, not for each one: seven pairs give 2^7 = 128
  // patterns.
  EXPECT_EQ(expand_braces("{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}{a,b}").error(),
            "glob_search brace expansion cannot exceed 64 patterns.");
}

TEST(Patterns, GlobPathMatches) {
  const struct {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"*.md", "a.md", true},
      {"*.md", "docs/a.md", false},
      {"**/*.md", "a.md", true},
      {"**/*.md", "docs/x/a.md", true},
      {"docs/**", "docs/a.md", true},
      {"docs/**", "docs/x/a.md", true},
      {"docs/**", "docs", true},
      {"*", "a.md", true},
      {"*", "docs/a.md", false},
      {"*", ".hidden", true},
      {"/", "", true},
      {"./", "a", false},
      {"./docs//a.md", "docs/a.md", true},
      {"*.MD", "a.md", false},
      {"?.md", "a.md", true},
      {"?.md", "\u00e9.md", false},
      {"??.md", "\u00e9.md", true},
      {"[a].md", "[a].md", true},
      {"docs\\*.md", "docs/a.md", true},
      {"**/b/**/*.md", "a/b/c/d.md", true},
      {"**/b/**/*.md", "a/c/d.md", false},
      {"../a.md", "../a.md", true},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(glob_path_matches(each.pattern, each.path), each.matches)
        << each.pattern << " ~ " << each.path;
  }
}

// A matcher that backtracks over every star takes exponential time on these.
TEST(Patterns, MatchingStaysLinear) {
  // The name holds no "b", so the pattern can fail only after every way to place its stars is
  // ruled out, which is the worst case for backtracking.
  const std::string name(20000, 'a');
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*b";
  std::vector<std::string> deep_path(2000, "a");
  std::vector<std::string> deep_pattern;
  // The same trap one level up: "**" and "a" alternate twelve times over whole segments, and the
  // final "b" never occurs in the path.
  for (int i = 0; i < 12; ++i) deep_pattern.insert(deep_pattern.end(), {"**", "a"});
  deep_pattern.push_back("b");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(match_glob_segment(pattern, name));
  // The matching case shows that the speed does not come from giving up early.
  EXPECT_TRUE(match_glob_segment(pattern, name + "b"));
  EXPECT_FALSE(match_glob_segments(deep_pattern, deep_path));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// A slash inside a pattern ties it to the root, where it covers the entry and what lies below it.
// A plain name matches a component at any depth, but a pattern with a star sees only the last
// name, so "*.log" leaves a.log/x.md alone. "?" is an ordinary character here, unlike in globs,
// and a trailing slash restricts the pattern to folders.
TEST(Patterns, IgnoredPaths) {
  const struct {
    const char* pattern;
    const char* path;
    bool is_directory;
    bool ignored;
  } cases[] = {
      {"docs/old/", "docs/old", true, true},
      {"docs/old/", "docs/old", false, false},
      {"docs/old", "docs/old/x.md", false, true},
      {"docs/old", "a/docs/old", true, false},
      {"old", "a/b/old", false, true},
      {"old", "old/x.md", false, true},
      {"*.log", "a/debug.log", false, true},
      {"*.log", "a.log/x.md", false, false},
      {".env.*", "a/.env.local", false, true},
      {".env.*", "a/x.env.local", false, false},
      {"*.sqlite-*", "data/m.sqlite-wal", false, true},
      {"*.sqlite-*", "data/m.sqlite", false, false},
      {"a?c", "abc", false, false},
      {"a?c", "x/a?c", false, true},
      {"node_modules/", "a/node_modules", true, true},
      {"node_modules/", "a/node_modules", false, false},
      {"/", "a", true, false},
  };
  for (const auto& each : cases) {
    // The matcher takes the last component as a separate argument, so it is cut out here; a path
    // without a slash is its own name.
    const auto slash = std::string_view(each.path).rfind('/');
    const auto name = slash == std::string_view::npos
                          ? std::string_view(each.path)
                          : std::string_view(each.path).substr(slash + 1);
    EXPECT_EQ(IgnoreMatcher({each.pattern}).ignores(each.path, name, each.is_directory),
              each.ignored)
        << each.pattern << " ~ " << each.path;
  }
}

TEST(Patterns, IgnoreLists) {
  const Strings builtin{"*.log",     "*.sqlite",          "*.sqlite-*",     "*.tmp",
                        ".DS_Store", ".cache/",           ".env",           ".env.*",
                        ".git/",     ".mendrel/",         ".next/",         ".turbo/",
                        "build/",    "coverage/",         "dist/",          "node_modules/",
                        "out/",      "package-lock.json", "pnpm-lock.yaml", "release/",
                        "yarn.lock"};
  EXPECT_EQ(load_ignore_patterns(std::nullopt, std::nullopt), builtin);
  // Commas and line breaks both separate, blanks are trimmed, and "#" opens a comment only at the
  // start of an entry. Braces give no protection, so "{a,b}.md" falls into two patterns.
  EXPECT_EQ(split_ignore_patterns("ideas/, *.bak\n# note\n\n private \r\n{a,b}.md, x#y"),
            (Strings{"ideas/", "*.bak", "private", "{a", "b}.md", "x#y"}));

  mendrel::testing::TempDir dir;
  std::ofstream(dir.path() / ".mendrelignore") << "private\r\n*.bak\n";
  const auto patterns = load_ignore_patterns(dir.path().string(), "ideas/,private");
  // "private" comes from both the file and the argument and is kept once, so the additions are
  // "private", "*.bak" and "ideas/".
  EXPECT_EQ(patterns.size(), builtin.size() + 3);
  EXPECT_EQ(patterns.front(), "*.bak");
  EXPECT_EQ(std::count(patterns.begin(), patterns.end(), "private"), 1);
  // The merged list is sorted, not appended: "ideas/" lands between "dist/" and "node_modules/".
  EXPECT_EQ(*(std::find(patterns.begin(), patterns.end(), "dist/") + 1), "ideas/");

  // The byte ff cannot occur in UTF-8, and it discards the whole file, including the valid line
  // "ok" before it.
  std::ofstream(dir.path() / ".mendrelignore", std::ios::trunc) << "ok\n\xff\n";
  EXPECT_EQ(load_ignore_patterns(dir.path().string(), std::nullopt), builtin)
      << "a file that is not UTF-8 adds nothing";
}

// Only a regular file of the root itself, of at most 1 MiB, is read: never a link (to a
// file outside or to an endless device), never a FIFO that would wait for a writer.
TEST(Patterns, TheIgnoreFileIsOnlyARegularFileOfTheRoot) {
  mendrel::testing::TempDir dir;
  const auto root = dir.path() / "ws";
  const auto ignore_file = root / ".mendrelignore";
  std::filesystem::create_directories(root);
  std::ofstream(dir.path() / "outside.env") << "TOKEN=outside-secret\n";
  const struct {
    const char* form;
    // Run inside the loop rather than while the table is built, because all forms occupy the same
    // path in turn.
    std::function<void()> make;
    bool read;
  } cases[] = {
      {"a regular file", [&] { std::ofstream(ignore_file) << "mine\n"; }, true},
      {"1 MiB exactly",
       [&] { std::ofstream(ignore_file) << "mine\n"
                                        << std::string(1048576 - 5, ' '); }, true},
      {"a link to an outside file",
       [&] { std::filesystem::create_symlink(dir.path() / "outside.env", ignore_file); }, false},
      {"a link to the zero device",
       [&] { std::filesystem::create_symlink("/dev/zero", ignore_file); }, false},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ignore_file.c_str(), 0600), 0); }, false},
      {"a folder", [&] { std::filesystem::create_directory(ignore_file); }, false},
      {"over 1 MiB", [&] { std::ofstream(ignore_file) << "mine\n"
                                                      << std::string(1048576, ' '); },
       false},
  };
  for (const auto& each : cases) {
    // remove_all deletes a link itself and not its target, so outside.env survives for the cases
    // that follow.
    std::filesystem::remove_all(ignore_file);
    each.make();
    const auto patterns = load_ignore_patterns(root.string(), std::nullopt);
    EXPECT_EQ(std::ranges::count(patterns, "mine"), each.read ? 1 : 0) << each.form;
    // If the link were followed, the line of the outside file would turn up as a pattern.
    EXPECT_EQ(std::ranges::count(patterns, "TOKEN=outside-secret"), 0) << each.form;
  }
}

// Outside brackets a class gets brackets of its own, while inside them only its members are added.
// "[^\\W]" stays as it is, since a negated set of several properties cannot be listed as members.
// An escaped backslash, text between \Q and \E, a "]" in first place and a POSIX class must not
// confuse the scan.
TEST(UnicodeRegex, ClassesTakeTheirUnicodeMeaning) {
  const struct {
    const char* pattern;
    const char* translated;
  } cases[] = {
      {"\\d+", "[\\p{Nd}]+"},
      {"[\\d_]", "[\\p{Nd}_]"},
      {"\\D", "\\P{Nd}"},
      {"\\\\d", "\\\\d"},
      {"\\w", "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"},
      {"\\W", "[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"},
      {"[^\\W]", "[^\\W]"},
      {"[]\\d]", "[]\\p{Nd}]"},
      {"[[:alpha:]\\d]", "[[:alpha:]\\p{Nd}]"},
      {"\\Q\\d\\E\\d", "\\Q\\d\\E[\\p{Nd}]"},
      {"\\bx\\b", "\\bx\\b"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(translate_unicode_classes(each.pattern), each.translated) << each.pattern;
  }
}

}  // namespace
}  // namespace mendrel::agent::tools
