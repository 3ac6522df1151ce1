/*
 * Checks how entry names are cleaned, split and validated, and how a free path is found by
 * numbering. The first two tests work on text alone. The numbering test creates real files,
 * folders and links, and its later steps rely on files left by earlier ones.
 */
#include "workspace/names.h"

#include "fixture.h"

namespace mendrel::workspace {
namespace {

TEST(EntryNames, NormalizeNames) {
  struct Case {
    const char* name;
    bool keep_as_given;
    const char* expected;  // nullptr: "Invalid file or folder name."
  };
  // Without keep_as_given, a name that has no extension gets ".md"; a final dot counts as an
  // extension, so "notes." is unchanged. "." and ".." pass in that mode because the suffix turns
  // them into ordinary names.
  const Case cases[] = {
      {"  Notes \t", false, "Notes.md"},
      {"Notes.MD", false, "Notes.MD"},
      {"notes.txt", false, "notes.txt"},
      {"notes.", false, "notes."},
      {".env", false, ".env.md"},
      {".", false, "..md"},
      {"..", false, "...md"},
      {"a/b", false, nullptr},
      {"a\\b", false, nullptr},
      {"", false, nullptr},
      {"   ", false, nullptr},
      {"C:notes", false, nullptr},
      {"\xe2\x80\x83Notes\xc2\x85", false, "Notes.md"},
      {"\vNotes\v", false, "Notes.md"},
      {"\v", true, nullptr},
      {" My Folder ", true, "My Folder"},
      {"Plans.2024", true, "Plans.2024"},
      {".", true, nullptr},
      {"..", true, nullptr},
  };
  for (const auto& test : cases) {
    auto result = normalize_entry_name(test.name, test.keep_as_given);
    if (test.expected == nullptr) {
      EXPECT_EQ(result.error(), "Invalid file or folder name.") << test.name;
    } else {
      EXPECT_EQ(result.value_or("<error>"), test.expected) << test.name;
    }
  }
  // The explicit length keeps the zero byte in the string; built from the pointer alone, it would
  // be just "a", a valid name.
  EXPECT_FALSE(normalize_entry_name(std::string("a\0b", 3), false));
}

TEST(EntryNames, SplitAndValidate) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(split_stem_and_extension("notes.md"), Pair("notes", ".md"));
  EXPECT_EQ(split_stem_and_extension("a.b.c"), Pair("a.b", ".c"));
  // A leading dot starts no extension, which is also why ".md" below is not a Markdown file name.
  EXPECT_EQ(split_stem_and_extension(".env"), Pair(".env", ""));
  EXPECT_EQ(split_stem_and_extension("memo."), Pair("memo", "."));
  EXPECT_EQ(split_stem_and_extension(".."), Pair("..", ""));
  EXPECT_EQ(validate_entry_name("/ws/Notes/").value(), "Notes");
  EXPECT_EQ(validate_entry_name("/").error(), "Invalid path name.");
  EXPECT_EQ(validate_entry_name("/ws/..").error(), "Invalid path name.");
  EXPECT_EQ(validate_entry_name("/ws/bad\xff").error(), "Invalid path name.");
  EXPECT_TRUE(is_markdown_file_name("a.mD"));
  EXPECT_FALSE(is_markdown_file_name(".md"));
  EXPECT_FALSE(is_markdown_file_name("a.markdown"));
}

using testing::WorkspaceTest;

TEST_F(WorkspaceTest, UniqueTargetPaths) {
  const auto folder = make_folder("ws");
  EXPECT_EQ(unique_target_path(folder / "Untitled.md").value(), folder / "Untitled.md");
  EXPECT_EQ(unique_target_path("nothing-here.md").value(), "nothing-here.md");
  write("ws/Untitled.md");
  write("ws/Untitled 2.md");
  // The search takes the lowest free number, so it fills the gap at 1 although "Untitled 2.md"
  // exists.
  EXPECT_EQ(unique_target_path(folder / "Untitled.md").value(), folder / "Untitled 1.md");
  make_folder("ws/New Folder");
  EXPECT_EQ(unique_target_path(folder / "New Folder").value(), folder / "New Folder 1");
  write("ws/archive.tar.gz");
  EXPECT_EQ(unique_target_path(folder / "archive.tar.gz").value(), folder / "archive.tar 1.gz");
  write("ws/.gitignore");
  EXPECT_EQ(unique_target_path(folder / ".gitignore").value(), folder / ".gitignore 1");
  make_folder("ws/Plans.2024");
  // Folder names are split like file names, so the number lands before ".2024".
  EXPECT_EQ(unique_target_path(folder / "Plans.2024").value(), folder / "Plans 1.2024");
  EXPECT_EQ(unique_target_path("/").error(), "Invalid target path.");

  // A dangling link counts as free.
  write("ws/a.md");
  std::filesystem::create_symlink(folder / "gone", folder / "a 1.md");
  EXPECT_EQ(unique_target_path(folder / "a.md").value(), folder / "a 1.md");

  write("ws/Untitled 1.md");
  // With the plain name and numbers 1 and 2 already taken, this fills each candidate through 999,
  // where the search must have given up.
  for (int n = 3; n <= 999; ++n) write("ws/Untitled " + std::to_string(n) + ".md");
  EXPECT_EQ(unique_target_path(folder / "Untitled.md").error(),
            "Unable to create a unique file path.");
}

}  // namespace
}  // namespace mendrel::workspace
