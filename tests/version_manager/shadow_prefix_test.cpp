/*
 * Derives the folder name a workspace gets in the version repository. A slug is made from the
 * display name, or from the path when the name is blank, and digits of the folder id are added to
 * tell equal names apart. The prefix is chosen once and stored in the config row, so later calls
 * for the same id return it even after a rename.
 */
#include "version_manager/shadow_prefix.h"

#include "fixture.h"
#include "version_manager/workspace_configs.h"

namespace mendrel::version_manager::testing {
namespace {

TEST(ShadowPrefix, SlugsKeepLettersAndDigitsOfAnyScript) {
  // Characters are first split into their compatibility parts, then each run of other characters
  // becomes one hyphen, trimmed at the ends. É splits into E and an accent mark, giving E-cole; in
  // Café the mark joins the following space in a single hyphen. If nothing is left, the slug is
  // workspace.
  const std::pair<std::string, std::string> cases[] = {
      {"Café Notes (2)", "Cafe-Notes-2"},
      {"!!! ...", "workspace"},
      {"", "workspace"},
      {"École", "E-cole"},
      {"项目 笔记", "项目-笔记"},
      {"MiXeD case", "MiXeD-case"},
      {"  --a  --  b--  ", "a-b"},
      {"Ⅻ ½ ٣", "XII-1-2-٣"},
      {"ﬁle", "file"},
      {"tab\there", "tab-here"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(shadow_slug(name), slug) << name;
}

TEST(ShadowPrefix, BlankNamesTakeTheFoldersLastComponent) {
  EXPECT_EQ(slug_source_name("Notes", "/x/y"), "Notes");
  EXPECT_EQ(slug_source_name("  ", "/x/My Folder"), "My Folder");
  EXPECT_EQ(slug_source_name("", "/"), "workspace");
  // A last component that is not valid UTF-8 cannot serve as a name.
  EXPECT_EQ(slug_source_name("", "/x/\xff"), "workspace");
}

class PrefixTest : public VersionTest {
 protected:
  Result<VersionWorkspaceConfig> upsert(const std::string& id, const std::string& name) {
    return with_connection(state, [&](sqlite3* db) {
      return upsert_version_workspace_config(db, {id, name, "/x/" + name, 1}, 5);
    });
  }
};

TEST_F(PrefixTest, CollisionsTakeTwelveThenThirtyTwoDigitsThenFail) {
  // a and b share their first 8 digits, so b takes 12. c shares 12 with a and has to use all 32. d
  // differs from the start, so 8 are enough although the name is the same.
  const std::string a = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  const std::string b = "aaaaaaaa-bbbb-ffff-dddd-eeeeeeeeeeee";
  const std::string c = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeef";
  const std::string d = "11111111-2222-3333-4444-555555555555";
  EXPECT_EQ(upsert(a, "Notes")->shadow_prefix, "Notes-aaaaaaaa");
  EXPECT_EQ(upsert(b, "Notes")->shadow_prefix, "Notes-aaaaaaaabbbb");
  EXPECT_EQ(upsert(c, "Notes")->shadow_prefix, "Notes-aaaaaaaabbbbccccddddeeeeeeeeeeef");
  EXPECT_EQ(upsert(d, "Notes")->shadow_prefix, "Notes-11111111");
  // The same id without its hyphens: all three candidates are held by other folders.
  EXPECT_EQ(upsert("aaaaaaaabbbbccccddddeeeeeeeeeeef", "Notes").error(),
            "Unable to generate a unique Mendrel version directory prefix.");
  // The folder's own row does not count as a collision.
  EXPECT_EQ(upsert(a, "Notes")->shadow_prefix, "Notes-aaaaaaaa");
}

TEST_F(PrefixTest, RefreshingKeepsThePrefixAndTakesTheNewNameAndPath) {
  const std::string id = "12345678-0000-0000-0000-000000000000";
  ASSERT_EQ(upsert(id, "Old")->shadow_prefix, "Old-12345678");
  // A status other than 0, so that the query below can show the refresh resetting it.
  execute("UPDATE version_workspace_configs SET status = 1");
  auto refreshed = upsert(id, "New");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->shadow_prefix, "Old-12345678");
  EXPECT_EQ(query("SELECT display_name || ' ' || source_root_path || ' ' || status FROM "
                  "version_workspace_configs"),
            std::vector<std::string>{"New /x/New 0"});
}

}  // namespace
}  // namespace mendrel::version_manager::testing
