// The command table as the page sees it: its names are written to the build
// folder, where the page's bridge test checks every command the bridge invokes
// against them, so a name changed on one side fails on the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/capabilities.h"
#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

TEST(CommandTable, GrantsEveryBuiltInCommand) {
  const auto permitted = config::build_permitted_commands();
  for (const auto& [name, command] : command_table()) {
    if (name.starts_with("plugin:")) {
      EXPECT_TRUE(permitted.allowed.contains(name)) << "a built-in command not granted: " << name;
    }
  }
}

TEST(CommandTable, WritesItsNamesForThePageTests) {
  // CTest runs the test programs in the build folder.
  const auto path = std::filesystem::current_path() / "command-names.txt";
  std::ofstream names(path, std::ios::trunc);
  ASSERT_TRUE(names) << "cannot write " << path;
  // The table is a sorted map, so the file is the same from run to run.
  for (const auto& [name, command] : command_table()) names << name << '\n';
  names.close();
  ASSERT_TRUE(names) << "cannot write " << path;
}

}  // namespace
}  // namespace mendrel::commands
