/*
 * Checks the store that keeps unsaved text as files in a folder of its own, looked up by document
 * path. The tests keep, list, drop and clear drafts, and also look into the folder itself or plant
 * bad files there. Nothing creates the folder beforehand, so the first keep has to.
 */
#include "workspace/drafts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>

#include "support/temp_dir.h"

namespace mendrel::workspace {
namespace {

class DraftsTest : public ::testing::Test {
 protected:
  // Must stay declared before store, whose initialiser uses dir.path(); members are initialised in
  // the order of declaration.
  testing::TempDir dir;
  DraftStore store{dir.path() / "data" / "drafts"};

  // Reduces the drafts to path and content in the order the store lists them. A failed listing is
  // recorded as a test failure and then counts as empty, so the caller can go on.
  std::vector<std::pair<std::string, std::string>> listed() {
    auto drafts = list_drafts(store);
    EXPECT_TRUE(drafts) << drafts.error();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& draft : drafts.value_or(std::vector<DocumentDraft>{}))
      pairs.emplace_back(draft.file_path, draft.content);
    return pairs;
  }
};

TEST_F(DraftsTest, KeepsOneDraftPerPathInAPrivateFolderAndDropsIt) {
  EXPECT_TRUE(listed().empty());  // no folder yet
  ASSERT_TRUE(keep_draft(store, {"/w/b.md", "b.md", "first", std::nullopt}));
  ASSERT_TRUE(keep_draft(store, {"/w/b.md", "b.md", "second", std::nullopt}));
  ASSERT_TRUE(
      keep_draft(store, {"mendrel-unsaved://k1-2", "Untitled.md", "new ✓\n", std::nullopt}));
  ASSERT_TRUE(keep_draft(store, {"/w/../../etc/a.md", "a.md", "odd path", std::nullopt}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The listing is ordered by path, not by when drafts were kept: b.md was kept first but comes
  // second. Its second text has replaced the first.
  EXPECT_EQ(listed(), (Pairs{{"/w/../../etc/a.md", "odd path"},
                             {"/w/b.md", "second"},
                             {"mendrel-unsaved://k1-2", "new ✓\n"}}));
  // Paths only name the files, which all stay inside the folder, readable by the user alone.
  struct stat info {};
  ASSERT_EQ(::stat(store.folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Four keeps for three paths leave three files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.folder), {}), 3);

  ASSERT_TRUE(drop_draft(store, "/w/b.md"));
  // Dropping a path that has no draft succeeds, so callers need not check first.
  ASSERT_TRUE(drop_draft(store, "/w/never-kept.md"));
  EXPECT_EQ(listed().size(), 2u);
  ASSERT_TRUE(clear_drafts(store));
  EXPECT_TRUE(listed().empty());
}

TEST_F(DraftsTest, KeepsTheVersionTheEditsBeganFrom) {
  ASSERT_TRUE(keep_draft(store, {"/w/a.md", "a.md", "typed", "hash-of-a"}));
  ASSERT_TRUE(keep_draft(store, {"mendrel-unsaved://k1-2", "Untitled.md", "new", std::nullopt}));
  auto drafts = list_drafts(store);
  ASSERT_TRUE(drafts) << drafts.error();
  std::map<std::string, std::optional<std::string>> bases;
  for (const auto& draft : *drafts) bases[draft.file_path] = draft.base_content_hash;
  // A draft without a base must come back without one, not with an empty hash, so that a new
  // document stays distinct from an edited one.
  EXPECT_EQ(bases, (std::map<std::string, std::optional<std::string>>{
                       {"/w/a.md", "hash-of-a"}, {"mendrel-unsaved://k1-2", std::nullopt}}));
}

TEST_F(DraftsTest, SkipsFilesItCannotReadAndClearsThemToo) {
  ASSERT_TRUE(keep_draft(store, {"/w/a.md", "a.md", "kept", std::nullopt}));
  // The three planted files fail in different ways: JSON that breaks off, a name of the wrong
  // type, and a file name that does not end in ".json". None may hide the good draft or make the
  // listing fail.
  std::ofstream(store.folder / "broken.json") << "{\"filePath\": 3";
  std::ofstream(store.folder / "wrong.json")
      << R"({"filePath": "/w/x.md", "name": 1, "content": ""})";
  std::ofstream(store.folder / "a.json.Q1W2E3") << "half written";
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(listed(), (Pairs{{"/w/a.md", "kept"}}));
  // Clearing takes the unreadable files and unfinished writes too.
  ASSERT_TRUE(clear_drafts(store));
  EXPECT_TRUE(std::filesystem::is_empty(store.folder));
}

}  // namespace
}  // namespace mendrel::workspace
