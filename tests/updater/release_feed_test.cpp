// The feed's record, version comparison, the package choice and the digest forms.
#include "updater/release_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/download.h"

namespace mendrel::updater {
namespace {

using Numbers = std::vector<std::uint64_t>;

// Anything that is not a digit only separates numbers, so "0.3.0-rc1" yields four of them: 0, 3, 0
// and 1. Text without digits yields an empty list rather than a failure.
TEST(ParseVersion, ReadsEveryRunOfDigits) {
  const struct {
    const char* text;
    Numbers version;
  } cases[] = {
      {"V1.2.10", {1, 2, 10}},
      {"1.2.0-beta.3", {1, 2, 0, 3}},
      {"0.3.0-rc1", {0, 3, 0, 1}},
      {"2025.1", {2025, 1}},
      {"  v0.2.0  ", {0, 2, 0}},
      {"vV0.2", {0, 2}},
      {"Vv0.2", {0, 2}},  // the "v" after the "V" stays, as a separator
      {"no digits", {}},
      {"1..2", {1, 2}},
      {"99999999999999999999.1", {1}},  // too large for 64 bits: dropped
      {"18446744073709551615", {18446744073709551615u}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(parse_version(test.text), test.version) << test.text;
  }
}

TEST(ParseVersion, NewerThanTheRunningVersion) {
  const struct {
    const char* tag;
    bool newer;
  } cases[] = {
      {"0.2.0", false},      {"v0.2.0", false},   {"0.2", false},      {"0.2.0.0", false},
      {"0.2.0-beta", false}, {"0.1.9", false},    {"", false},         {"0.2.1", true},
      {"0.2.0.1", true},     {"0.3.0-rc1", true}, {"0.2.0-rc1", true}, {"1", true},
  };
  for (const auto& test : cases) {
    // The candidate comes first and the running version second; swapping them would turn the
    // answer round.
    EXPECT_EQ(is_newer_version(parse_version(test.tag), parse_version("0.2.0")), test.newer)
        << test.tag;
  }
}

TEST(LatestVersion, DropsLeadingVsThenVs) {
  // After trimming, the small "v"s go first and the capital ones second: "vV1.0" becomes "V1.0",
  // then "1.0".
  EXPECT_EQ(latest_version_from_tag(" vV1.0 "), "1.0");
  // No small "v" leads here, so only the "V" goes, and the "v" behind it is not looked at again.
  EXPECT_EQ(latest_version_from_tag("Vv1.0"), "v1.0");
  // A tag with nothing left after the prefix gives no version instead of an empty one.
  EXPECT_EQ(latest_version_from_tag("vvv"), std::nullopt);
  EXPECT_EQ(latest_version_from_tag(std::nullopt), std::nullopt);
}

// The defaults give a usable address and no digest, so a case spells out only what it is about.
GitHubReleaseAsset asset(std::string name, std::optional<std::string> url = "https://x/p",
                         std::optional<std::string> digest = std::nullopt) {
  // The values follow the field order of GitHubReleaseAsset: address, digest, name and a last one
  // left empty. A change of that order has to be repeated here.
  return {std::move(url), std::move(digest), std::move(name), std::nullopt};
}

// The kinds number the package types by preference, 0 before 3. Only the end of the name counts,
// so "mendrel.deb.sha256" is no package although it contains ".deb".
TEST(ClassifyReleaseAsset, KindsByTheLowerCasedEnding) {
  const struct {
    const char* name;
    int kind;  // -1: not a package
  } cases[] = {
      {"Mendrel-0.3.0-x86_64.AppImage", 0},
      {"MENDREL.APPIMAGE", 0},
      {"mendrel_0.3.0_amd64.deb", 1},
      {"mendrel-0.3.0.x86_64.rpm", 2},
      {"mendrel-0.3.0.tar.gz", 3},
      {"Mendrel.AppImage.sig", -1},
      {"mendrel.deb.blockmap", -1},
      {"mendrel.deb.sha256", -1},
      {"mendrel.deb.sha512", -1},
      {"latest-linux.yml", -1},
      {"manifest.json", -1},
      {"Mendrel Setup.exe", -1},
      {"mendrel.tar", -1},
  };
  for (const auto& test : cases) {
    // The address is the same valid one throughout, which leaves the name alone to decide.
    auto kind = classify_release_asset(asset(test.name));
    EXPECT_EQ(kind ? kind->kind : -1, test.kind) << test.name;
  }
}

TEST(ClassifyReleaseAsset, NeedsANameAndAnAddressAndTrimsThem) {
  EXPECT_FALSE(classify_release_asset(asset("a.deb", std::nullopt)));
  // A blank address is treated like a missing one, and a blank name likewise.
  EXPECT_FALSE(classify_release_asset(asset("a.deb", "  ")));
  EXPECT_FALSE(classify_release_asset(asset("  ")));
  auto trimmed = classify_release_asset(asset("  Mendrel.AppImage\t", " https://x/a "));
  ASSERT_TRUE(trimmed);
  // The trimmed texts are stored in the result, so later steps need not trim again.
  EXPECT_EQ(trimmed->asset.name, "Mendrel.AppImage");
  EXPECT_EQ(trimmed->asset.browser_download_url, "https://x/a");
}

TEST(ChooseInstaller, PrefersTheKindThenTheFeedsOrder) {
  // The deb is kind 1 and wins over the rpm (2) and the archive (3) listed before it; between the
  // two debs the earlier one stays.
  auto chosen = choose_installer(
      {asset("m.tar.gz"), asset("m.rpm"), asset("first.deb"), asset("second.deb")});
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->asset.name, "first.deb");
  // A feed with assets but no package among them gives the same empty result as a feed without
  // assets.
  EXPECT_FALSE(choose_installer({asset("latest-linux.yml"), asset("m.deb.sig")}));
  EXPECT_FALSE(choose_installer({}));
}

TEST(ChooseInstaller, TakesTheDigestFromTheAssetElseItsChecksumFile) {
  const std::string hex(64, 'A');
  auto own = choose_installer(
      {asset("m.deb", "https://x/m", "sha256:" + hex), asset("m.deb.sha256", "https://x/sum")});
  ASSERT_TRUE(own);
  // The digest is lower-cased, so it can be compared directly with a computed one in lower-case
  // hex.
  EXPECT_EQ(own->sha256, std::string(64, 'a'));
  // With a digest of its own the package needs no checksum file, so no address for one is handed
  // on.
  EXPECT_EQ(own->digest_url, std::nullopt);

  // A digest of another form counts as none: the checksum file is used.
  auto sibling = choose_installer(
      {asset("m.deb", "https://x/m", "sha512:" + hex), asset(" m.deb.sha256 ", " https://x/sum ")});
  ASSERT_TRUE(sibling);
  EXPECT_EQ(sibling->sha256, std::nullopt);
  EXPECT_EQ(sibling->digest_url, "https://x/sum");

  // A checksum file counts only for the package whose name it extends. The package is still chosen
  // without a digest; refusing it is left to the download.
  auto neither = choose_installer({asset("m.deb"), asset("other.deb.sha256")});
  ASSERT_TRUE(neither);
  EXPECT_EQ(neither->sha256, std::nullopt);
  EXPECT_EQ(neither->digest_url, std::nullopt);
}

TEST(Sha256Forms, OnlySixtyFourHexDigits) {
  const std::string hex(64, 'f');
  EXPECT_EQ(sha256_from_digest("sha256:" + hex), hex);
  // The prefix is matched by case, unlike the hex digits after it.
  EXPECT_EQ(sha256_from_digest("SHA256:" + hex), std::nullopt);
  // 63 digits are too few; the next case has the full length, but its last character is no hex
  // digit.
  EXPECT_EQ(sha256_from_digest("sha256:" + hex.substr(1)), std::nullopt);
  EXPECT_EQ(sha256_from_digest("sha256:" + hex.substr(1) + "g"), std::nullopt);
  // The first word of the file is the digest; the blanks before it and the file name after it are
  // ignored.
  EXPECT_EQ(sha256_from_checksum_file("  " + hex + "  Mendrel.AppImage\n"), hex);
  // A word of 65 digits is refused whole, not cut to its first 64.
  EXPECT_EQ(sha256_from_checksum_file(hex + "0  x"), std::nullopt);
  EXPECT_EQ(sha256_from_checksum_file(""), std::nullopt);
}

// Replacement goes by character, not by byte: "ü" takes two bytes and the emoji four, yet each
// gives one underscore. Dots stay, but with every slash replaced "../../etc/passwd" becomes a
// single file name.
TEST(SanitizeUpdateFileName, OneUnderscoreACharacter) {
  const struct {
    const char* name;
    const char* file_name;
  } cases[] = {
      {"Setup ü/x.exe", "Setup __x.exe"},
      {"Mendrel (1)-0.3_final.AppImage", "Mendrel (1)-0.3_final.AppImage"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a\\b:c\td", "a_b_c_d"},
      {"日本.deb", "__.deb"},
      {"emoji 😀.deb", "emoji _.deb"},
  };
  for (const auto& test : cases) {
    // The function appends to its output, so text already there must survive.
    std::string out = "kept:";
    sanitize_update_file_name(test.name, out);
    EXPECT_EQ(out, std::string("kept:") + test.file_name) << test.name;
  }
  EXPECT_EQ(installer_file_name("  x.deb  "), "x.deb");
  // A name that is blank after trimming gets a fixed one, since a file cannot be stored without a
  // name.
  EXPECT_EQ(installer_file_name("   "), "mendrel-update");
  EXPECT_EQ(installer_file_name(""), "mendrel-update");
}

// The column is the last character read when the fault shows: in {"assets": null} the null fills
// columns 12 to 15, hence 15. A repeated key is reported at the end of its second appearance.
TEST(ReadRelease, WrongShapesGiveTheReadersText) {
  const struct {
    const char* body;
    const char* error;  // nullptr: read
  } cases[] = {
      {"{}", nullptr},
      {R"({"assets": null})", "invalid type: null, expected a sequence at line 1 column 15"},
      {R"({"assets": [{"size": -1}]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 23"},
      {R"({"assets": [{"size": 1.5}]})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 24"},
      {R"({"tag_name": "v1", "tag_name": "v2"})", "duplicate field `tag_name` at line 1 column 29"},
      {"<html>", "expected value at line 1 column 1"},
  };
  for (const auto& test : cases) {
    auto release = json::read_text<GitHubRelease>(test.body);
    if (test.error == nullptr) {
      // The text after << is evaluated only when the check fails, so error() is not called on a
      // release that was read.
      EXPECT_TRUE(release) << test.body << ": " << release.error();
    } else {
      // ASSERT stops here if the text was read after all, because the next line needs a result
      // that holds an error.
      ASSERT_FALSE(release) << test.body;
      EXPECT_EQ(release.error(), test.error) << test.body;
    }
  }
}

// A message of the wrong type gives way to "error", but a blank one goes straight to the fallback
// text. The fallback names the status itself, so the code then appears twice.
TEST(FeedFailureText, MessageThenErrorThenTheFallback) {
  const struct {
    int status;
    const char* body;
    const char* text;
  } cases[] = {
      {503, R"({"message": "  Maintenance  "})", "Maintenance (HTTP 503)."},
      {404, "<html>Not Found</html>", "Mendrel update request failed with HTTP 404. (HTTP 404)."},
      {400, R"({"message": 5, "error": "bad channel"})", "bad channel (HTTP 400)."},
      {400, R"({"message": "  ", "error": "bad channel"})",
       "Mendrel update request failed with HTTP 400. (HTTP 400)."},
      {500, R"(["message"])", "Mendrel update request failed with HTTP 500. (HTTP 500)."},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(feed_failure_text(test.status, test.body), test.text) << test.body;
  }
}

class FeedAddress : public ::testing::Test {
 protected:
  // The environment belongs to the whole process: clearing it first also removes values from the
  // shell that started the tests.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name :
         {"MENDREL_UPDATE_RELEASE_API_URL", "MENDREL_UPDATE_BASE_URL", "MENDREL_AUTH_BASE_URL"}) {
      unsetenv(name);
    }
  }
};

TEST_F(FeedAddress, WholeAddressThenBasesThenTheProductSite) {
  // Each step sets a variable of higher rank and leaves the lower ones in place, so every new
  // answer shows which one wins.
  EXPECT_EQ(release_feed_url(), "https://mendrel.app/api/desktop/updates/latest");
  setenv("MENDREL_AUTH_BASE_URL", "https://auth.example/", 1);
  EXPECT_EQ(release_feed_url(), "https://auth.example/api/desktop/updates/latest");
  setenv("MENDREL_UPDATE_BASE_URL", "https://updates.example//", 1);
  EXPECT_EQ(release_feed_url(), "https://updates.example/api/desktop/updates/latest");
  setenv("MENDREL_UPDATE_RELEASE_API_URL", "   ", 1);  // blank counts as unset
  EXPECT_EQ(release_feed_url(), "https://updates.example/api/desktop/updates/latest");
  setenv("MENDREL_UPDATE_RELEASE_API_URL", "https://feed.example/latest//", 1);
  // A whole address is used without the path that the bases get; only its trailing slashes go.
  EXPECT_EQ(release_feed_url(), "https://feed.example/latest");
  setenv("MENDREL_UPDATE_RELEASE_API_URL", "https://feed.example/x ", 1);  // kept untrimmed
  EXPECT_EQ(release_feed_url(), "https://feed.example/x ");
}

}  // namespace
}  // namespace mendrel::updater
