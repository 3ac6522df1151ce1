/*
 * Saves and loads the map of committed files kept in version-state.json, and checks the exact
 * bytes written and what damaged files read as. Loading is forgiving: text that doesn't fit, a
 * missing file or a folder in its place all give an empty map and no error. The last two tests
 * cover the folder's place beside the database and the SHA-256 helper.
 */
#include "version_manager/local_state.h"

#include "base/sha256.h"
#include "fixture.h"

namespace mendrel::version_manager::testing {
namespace {

class LocalStateTest : public VersionTest {
 protected:
  std::filesystem::path state_file() { return version_manager_dir(state) / "version-state.json"; }
};

TEST_F(LocalStateTest, SavesSortedPrettyJsonEndingWithANewline) {
  ASSERT_TRUE(save_version_local_state(state, {}));
  EXPECT_EQ(read(state_file()), "{\n  \"committed_files\": {}\n}\n");
  // The paths are given with b before a, and the file must list a first; the quotes in a name must
  // come out escaped.
  ASSERT_TRUE(save_version_local_state(
      state, {{{"workspaces/b/files/x.md", "2"}, {"workspaces/a/files/\"q\".md", "1"}}}));
  EXPECT_EQ(read(state_file()),
            "{\n  \"committed_files\": {\n    \"workspaces/a/files/\\\"q\\\".md\": \"1\",\n"
            "    \"workspaces/b/files/x.md\": \"2\"\n  }\n}\n");
  EXPECT_EQ(load_version_local_state(state)->committed_files.size(), 2u);
  // Written through a temporary file: nothing else is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(version_manager_dir(state)), {}), 1);
}

TEST_F(LocalStateTest, AnythingButTheStateReadsAsEmpty) {
  // One wrong value or a cut-off end empties the whole map; nothing is salvaged from it. An
  // unknown key beside committed_files does no harm, as the last case shows with its two entries.
  const std::pair<std::string, std::size_t> cases[] = {
      {"{}", 0},
      {"[]", 0},
      {"{\"committed_files\": {}}", 0},
      {"{\"committed_files\": {\"a\": \"1\"", 0},
      {"{\"committed_files\": {\"a\": 1}}", 0},
      {"{\"committed_files\": {\"a\": \"1\"}, \"committed_files\": {}}", 0},
      {"\xff\xfe", 0},
      {"{\"other\": 1, \"committed_files\": {\"a\": \"1\", \"b\": \"2\"}}", 2},
  };
  for (const auto& [text, count] : cases) {
    // The write helper takes paths below root, so the absolute path is made relative first.
    write(std::filesystem::relative(state_file(), root).string(), text);
    auto loaded = load_version_local_state(state);
    ASSERT_TRUE(loaded) << text;
    EXPECT_EQ(loaded->committed_files.size(), count) << text;
  }
  // A key given twice keeps its last value.
  write(std::filesystem::relative(state_file(), root).string(),
        "{\"committed_files\": {\"a\": \"1\", \"a\": \"2\"}}");
  EXPECT_EQ(load_version_local_state(state)->committed_files.at("a"), "2");

  std::filesystem::remove(state_file());
  EXPECT_TRUE(load_version_local_state(state)->committed_files.empty());
  // A folder under the file's name can be opened but not read as text; that too counts as no
  // state.
  std::filesystem::create_directories(state_file());
  EXPECT_TRUE(load_version_local_state(state)->committed_files.empty());
}

TEST(VersionManagerDir, LiesBesideTheDatabaseFile) {
  EXPECT_EQ(version_manager_dir({"/data/db.sqlite"}), "/data/version-manager");
  // A bare file name has no folder part, so the result is relative to the working directory.
  EXPECT_EQ(version_manager_dir({"db.sqlite"}), "./version-manager");
}

TEST(Sha256Hex, MatchesTheStandardVectors) {
  EXPECT_EQ(base::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(base::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes plus the padding byte and the 8-byte length make 65, one more than a 64-byte
  // block holds, so this input needs a second block.
  EXPECT_EQ(base::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

}  // namespace
}  // namespace mendrel::version_manager::testing
