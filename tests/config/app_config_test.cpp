#include "config/app_config.h"

#include <gtest/gtest.h>

namespace mendrel::config {
namespace {

TEST(AppConfig, MainWindowAndProductData) {
  const EmbeddedAssetTable no_assets;
  const auto context = build_generated_context(no_assets);
  EXPECT_EQ(context.config.product_name, "Mendrel");
  EXPECT_EQ(context.config.version, "0.2.0");
  EXPECT_EQ(context.package.version.major, 0);
  EXPECT_EQ(context.package.version.minor, 2);
  EXPECT_EQ(context.package.version.patch, 0);
  EXPECT_EQ(context.config.identifier, "app.mendrel.desktop");
  // The window's icons are the PNG sizes of resources/icons.
  const auto icons = shell_context(context).window_icon_pngs;
  EXPECT_GE(icons.size(), 4u);
  for (auto png : icons) EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  ASSERT_EQ(context.config.windows.size(), 1u);
  const auto& main = context.config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Mendrel");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1200, 780));
  EXPECT_EQ(std::pair(main.min_width, main.min_height), std::pair(960, 620));
  EXPECT_FALSE(main.visible);
  EXPECT_TRUE(main.decorations);
  EXPECT_TRUE(main.center);
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.background_rgba, 0x09090bffu);
}

TEST(Capabilities, NinetyFiveKeysGrantedToMainOnly) {
  const auto table = build_permitted_commands();
  EXPECT_EQ(table.allowed.size(), 95u);
  for (const auto& [key, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_TRUE(grants.front().local);
    EXPECT_EQ(grants.front().window_labels, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants.front().webview_labels.empty());
  }
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.own_commands_in_table);
}

TEST(Capabilities, CheckAllowsOrRefusesWithTheAclText) {
  const auto table = build_permitted_commands();
  for (const char* allowed : {"plugin:window|is_maximized", "plugin:dialog|message",
                              "plugin:dialog|open", "plugin:dialog|save", "plugin:event|listen",
                              "plugin:event|unlisten", "plugin:app|version"}) {
    EXPECT_EQ(check_builtin_command(table, allowed, "main"), std::nullopt) << allowed;
  }
  for (const char* refused :
       {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:global-shortcut|register", "plugin:webview|print", "plugin:nothing|here"}) {
    EXPECT_EQ(check_builtin_command(table, refused, "main"),
              "Command " + std::string(refused) + " not allowed by ACL");
  }
  EXPECT_EQ(check_builtin_command(table, "plugin:event|listen", "other"),
            "Command plugin:event|listen not allowed by ACL");
}

}  // namespace
}  // namespace mendrel::config
