// The About data: the rules that read package descriptions (run by the build
// step on the web UI), and the two commands that answer what the build produced.
#include <gtest/gtest.h>

#include <fstream>

#include "settings/package_descriptions.h"
#include "support/settings_app.h"

namespace mendrel::settings {
namespace {

using platform::Json;

class PackageDescriptions : public ::testing::Test {
 protected:
  void write(const std::filesystem::path& relative, const std::string& text) {
    const auto path = dir.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void package(const std::string& key, const Json& description) {
    write(std::filesystem::path("node_modules") / key / "package.json", description.dump());
  }
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& component : list_package_components(dir.path()))
      found.push_back(component["name"]);
    return found;
  }

  testing::TempDir dir;
};

TEST_F(PackageDescriptions, RootFieldsAndLogo) {
  const auto resources = dir.path() / "resources";
  EXPECT_EQ(read_package_about_fields(dir.path(), resources),
            Json::parse(R"({"license":"","logoDataUrl":"","name":"Mendrel"})"));
  write("package.json", R"({"name":"mendrel-frontend","productName":"","license":{"type":"MIT"}})");
  std::filesystem::create_directories(resources / "icon.png");  // unreadable: a folder
  write("resources/logo.svg", "<svg/>");
  EXPECT_EQ(read_package_about_fields(dir.path(), resources),
            Json::parse(
                R"({"license":"","logoDataUrl":"data:image/svg+xml;base64,PHN2Zy8+","name":""})"));
}

TEST_F(PackageDescriptions, DependencyClosureIsListedOnceAndSortedByName) {
  write("package.json", R"({"dependencies":{"b":"1","B":"1","@scope/ab":"1","gap":"1"}})");
  package("b", {{"name", "b"}, {"version", "1.0.0"}, {"dependencies", {{"a", "1"}, {"B", "1"}}}});
  package("B", {{"name", "B"}, {"license", ""}});
  package("@scope/ab", {{"version", 5}, {"dependencies", {{"a", "1"}}}});
  package("a", {{"name", "a"}, {"licenses", Json::parse(R"([{"type":"MIT"},"Apache-2.0",5])")}});
  write("node_modules/gap/readme.txt", "no description");
  package("behind-gap", {{"name", "behind-gap"}});
  EXPECT_EQ(names(), (std::vector<std::string>{"@scope/ab", "B", "a", "b"}));
  const Json components = list_package_components(dir.path());
  EXPECT_EQ(
      components[0],
      Json::parse(
          R"({"homepage":"","license":"Unknown","name":"@scope/ab","repositoryUrl":"","version":""})"));
  EXPECT_EQ(components[1]["license"], "");
  EXPECT_EQ(components[2]["license"], "MIT, Apache-2.0");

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

TEST(AboutCommands, AnswerTheDataOfTheBuild) {
  testing::SettingsApp app;
  const Json info = app.ok("app_get_info");
  EXPECT_EQ(info["version"], "0.2.0");
  EXPECT_TRUE(info["logoDataUrl"].get<std::string>().starts_with("data:image/png;base64,"));
  for (const char* key : {"license", "name"}) EXPECT_TRUE(info[key].is_string());

  // The page starts with the same one product site that the native side answers.
  std::ifstream updates(std::string(std::getenv("MENDREL_SOURCE_DIR")) +
                        "/frontend/src/settings/updates.ts");
  const std::string page_source{std::istreambuf_iterator<char>(updates), {}};
  const std::string site = info["githubUrl"];
  EXPECT_TRUE(site.starts_with("https://"));
  EXPECT_NE(page_source.find("PRODUCT_SITE = '" + site + "';"), std::string::npos) << site;
  EXPECT_TRUE(app.ok("app_list_open_source_components").is_array());
}

}  // namespace
}  // namespace mendrel::settings
