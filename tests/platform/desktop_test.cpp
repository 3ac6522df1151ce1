// What the desktop starts for the program (a link's handler, an installer) never
// inherits its secrets.
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/fake_desktop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mendrel::platform {
namespace {

// The file's text once it exists, waiting up to five seconds.
std::string text_once_written(const std::filesystem::path& path) {
  // If the file never appears, the stream below fails to open and the answer is an empty text.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Desktop, WhatItStartsLosesTheSecrets) {
  auto& desktop = testing::FakeDesktop::instance();
  const testing::TempDir dir;
  const auto dump = dir.path() / "dump-environment.sh";
  const auto dumped = dir.path() / "environment.txt";
  // The script writes to a .part file and renames it when it is complete. The reader waits only
  // for the final name to exist, so without the rename it could read half an environment.
  std::ofstream(dump) << "#!/bin/sh\nenv > '" << dumped.string() << ".part' && mv '"
                      << dumped.string() << ".part' '" << dumped.string() << "'\n";
  std::filesystem::permissions(dump, std::filesystem::perms::owner_all);

  // The five secrets sit under names of different styles, in upper and mixed case. The sixth
  // variable is an ordinary setting that the started program must still receive.
  const testing::ScopedEnv agent_key("MENDREL_AGENT_API_KEY", "sk-agent");
  const testing::ScopedEnv github("GITHUB_TOKEN", "ghp-user");
  const testing::ScopedEnv cloud("AWS_SECRET_ACCESS_KEY", "aws-secret");
  const testing::ScopedEnv database("PGPASSWORD", "pg-secret");
  const testing::ScopedEnv npm("npm_config__authToken", "npm-secret");
  const testing::ScopedEnv kept("MENDREL_PANDOC_PATH", "/opt/pandoc");

  // Each entry starts something in its own way and answers the environment which that program saw,
  // one variable per line.
  const std::vector<std::pair<std::string, std::function<std::string()>>> starts = {
      {"open_uri",
       [&] {
         desktop.clear();
         EXPECT_TRUE(open_uri("https://example.com/x"));
         EXPECT_EQ(desktop.opened(1).size(), 1u);
         return desktop.last_environment();
       }},
      {"start_detached_program",
       [&] {
         EXPECT_TRUE(start_detached_program(dump));
         return text_once_written(dumped);
       }},
  };
  for (const auto& [start, environment_seen] : starts) {
    const std::string seen = environment_seen();
    // Checked first because an empty text would hold no secret either; finding the ordinary
    // setting proves that an environment arrived.
    EXPECT_NE(seen.find("MENDREL_PANDOC_PATH=/opt/pandoc\n"), std::string::npos) << start;
    // The search is for the values and not the names, so a secret passed on under another name
    // would be found too.
    for (const char* secret : {"sk-agent", "ghp-user", "aws-secret", "pg-secret", "npm-secret"}) {
      EXPECT_EQ(seen.find(secret), std::string::npos) << start << " kept " << secret;
    }
  }
}

}  // namespace
}  // namespace mendrel::platform
