// The About data: the two commands that answer what the build produced.
#include <gtest/gtest.h>

#include <fstream>

#include "support/settings_app.h"

namespace mendrel::settings {
namespace {

using platform::Json;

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
