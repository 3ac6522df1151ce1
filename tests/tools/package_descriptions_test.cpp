// The rules that read the web UI's package descriptions for the About data.
#include "tools/package_descriptions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace mendrel::tools {
namespace {

using Json = nlohmann::json;

// Each test gets its own empty folder as the web UI's root and writes only the descriptions it
// needs.
class PackageDescriptions : public ::testing::Test {
 protected:
  void write(const std::filesystem::path& relative, const std::string& text) {
    const auto path = dir.path() / relative;
    // A scoped key such as "@scope/ab" is two folders deep, so the parents are made first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void package(const std::string& key, const Json& description) {
    write(std::filesystem::path("node_modules") / key / "package.json", description.dump());
  }
  std::vector<std::string> names() {
    std::vector<std::string> found;
    // Keeps the order of the list, so a comparison checks the sorting as well as the content.
    for (const auto& component : list_package_components(dir.path()))
      found.push_back(component["name"]);
    return found;
  }

  testing::TempDir dir;
};

TEST_F(PackageDescriptions, RootFieldsAndLogo) {
  const auto resources = dir.path() / "resources";
  // With no package.json the name falls back to "Mendrel".
  EXPECT_EQ(read_package_about_fields(dir.path(), resources),
            Json::parse(R"({"license":"","logoDataUrl":"","name":"Mendrel"})"));
  // An empty productName still counts as given: neither "name" nor the fallback replaces it. A
  // license that is an object reads as empty.
  write("package.json", R"({"name":"mendrel-frontend","productName":"","license":{"type":"MIT"}})");
  std::filesystem::create_directories(resources / "icon.png");  // unreadable: a folder
  write("resources/logo.svg", "<svg/>");
  EXPECT_EQ(read_package_about_fields(dir.path(), resources),
            Json::parse(
                R"({"license":"","logoDataUrl":"data:image/svg+xml;base64,PHN2Zy8+","name":""})"));
}

TEST_F(PackageDescriptions, DependencyClosureIsListedOnceAndSortedByName) {
  // "a" is reached through both "b" and "@scope/ab", and "B" from the root and from "b"; each may
  // appear once.
  write("package.json", R"({"dependencies":{"b":"1","B":"1","@scope/ab":"1","gap":"1"}})");
  package("b", {{"name", "b"}, {"version", "1.0.0"}, {"dependencies", {{"a", "1"}, {"B", "1"}}}});
  package("B", {{"name", "B"}, {"license", ""}});
  package("@scope/ab", {{"version", 5}, {"dependencies", {{"a", "1"}}}});
  package("a", {{"name", "a"}, {"licenses", Json::parse(R"([{"type":"MIT"},"Apache-2.0",5])")}});
  // A folder without package.json is left out, and nothing names "behind-gap", so being installed
  // is not enough to be listed.
  write("node_modules/gap/readme.txt", "no description");
  package("behind-gap", {{"name", "behind-gap"}});
  // The order is by byte: "@" (0x40), "B" (0x42), "a" (0x61), "b" (0x62).
  EXPECT_EQ(names(), (std::vector<std::string>{"@scope/ab", "B", "a", "b"}));
  const Json components = list_package_components(dir.path());
  // Without a name the key stands in, the number 5 is no version text, and a missing license
  // becomes "Unknown".
  EXPECT_EQ(
      components[0],
      Json::parse(
          R"({"homepage":"","license":"Unknown","name":"@scope/ab","repositoryUrl":"","version":""})"));
  // An empty license is kept; only a missing one turns into "Unknown".
  EXPECT_EQ(components[1]["license"], "");
  // Objects give their "type", strings stand as they are, and the 5 is skipped.
  EXPECT_EQ(components[2]["license"], "MIT, Apache-2.0");

  // Dependencies in an array name nothing, although "b" is still installed.
  write("package.json", R"({"dependencies":["b"]})");
  EXPECT_TRUE(list_package_components(dir.path()).empty());
}

TEST(RepositoryUrls, GitFormsBecomeWebAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"git+https://github.com/o/r.git", "https://github.com/o/r"},
      {"git+ssh://git@github.com/o/r.git", "https://github.com/o/r"},
      {"git@github.com:o/r.git", "https://github.com/o/r"},
      {"git+git+https://x/o/r.git.git", "https://x/o/r"},
      {"git://github.com/o/r", "https://github.com/o/r"},
      {"o/r", "o/r"},
      {"", ""},
  };
  for (const auto& [raw, expected] : cases)
    EXPECT_EQ(normalize_repository_url(raw), expected) << raw;
}

}  // namespace
}  // namespace mendrel::tools
