/*
 * Checks where the agent's model settings come from: the saved settings, then the environment,
 * then a ".env" file in the working folder, then built-in defaults. The reader for ".env" lines is
 * tested alone, and the other tests go through `resolve_agent_model_config`. The working folder
 * and the environment belong to the whole process, so the fixture sets both up afresh for each
 * test and puts the folder back afterwards. The base URL and the key do not fall through one by
 * one, since a key is not used with a URL that another source gave.
 */
#include "agent/model_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/dotenv.h"

namespace mendrel::agent {
namespace {

using json::Json;

TEST(Dotenv, LinesAreReadByTheFileRules) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> value;
  };
  // Double quotes are stripped before single ones: ""'x'"" gives x, while '"hi"' keeps its double
  // quotes. The first line with the key decides even when its value is empty, which counts as no
  // value. One byte that is not valid UTF-8 makes the whole text unreadable, even on another line.
  const std::vector<Case> cases = {
      {"KEY = \"value\"\n", "KEY", "value"},
      {"KEY='\"hi\"'", "KEY", "\"hi\""},
      {"KEY=\"\"'x'\"\"", "KEY", "x"},
      {"key=value", "KEY", std::nullopt},
      {"# KEY=value\n", "KEY", std::nullopt},
      {"export KEY=value", "KEY", std::nullopt},
      {"KEY=a=b # not a comment", "KEY", "a=b # not a comment"},
      {"KEY=\nKEY=second", "KEY", std::nullopt},
      {"KEY=first\r\nKEY=second\r\n", "KEY", "first"},
      {"OTHER=1\r\nKEY=crlf\r\n", "KEY", "crlf"},
      {"no equals\nKEY=last line", "KEY", "last line"},
      {"KEY=\xff", "KEY", std::nullopt},
      {"OTHER=\xff\nKEY=x", "KEY", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dotenv_value(c.text, c.key), c.value) << c.text;
}

// Each test runs in its own working folder with the agent variables cleared.
class ModelConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) ::unsetenv(name);
    // The process id and the test name keep test runs at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("mendrel-config-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    // Has to be read before the change of folder, or `TearDown` would have nowhere to return to.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so the process does not stay in a folder that is gone.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
    for (const char* name : kVariables) ::unsetenv(name);
  }
  // Replaces any earlier content. The stream is a temporary that closes at the end of the
  // statement, so the text is on disk before the next call reads it.
  void write_dotenv(const std::string& text) { std::ofstream(folder_ / ".env") << text; }

  static constexpr const char* kVariables[] = {"MENDREL_AGENT_BASE_URL", "MENDREL_AGENT_API_KEY",
                                               "MENDREL_AGENT_MODEL",
                                               "MENDREL_AGENT_CONTEXT_WINDOW"};
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// Empty strings and a window of 0 mean that the setting was not saved, so `saved()` stands for
// untouched settings.
Json saved(std::string base = "", std::string key = "", std::string model = "",
           std::int64_t window = 0) {
  return {{"apiKey", key}, {"baseUrl", base}, {"contextWindow", window}, {"model", model}};
}

TEST_F(ModelConfig, NothingConfiguredNeedsAKey) {
  EXPECT_EQ(resolve_agent_model_config(saved()).error(),
            "MENDREL_AGENT_API_KEY is required. Configure it in Settings > AI Model or the .env "
            "file.");
  auto config = resolve_agent_model_config(saved("", "k"));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->base_url, kDefaultAgentBaseUrl);
  EXPECT_EQ(config->model, "google/gemini-3.1-flash-lite-preview");
  EXPECT_EQ(config->context_window, 128000);
}

TEST_F(ModelConfig, SavedValuesWinTrimmedAndBlankOnesFallThrough) {
  ::setenv("MENDREL_AGENT_MODEL", "env-model", 1);
  ::setenv("MENDREL_AGENT_CONTEXT_WINDOW", "64000", 1);
  // The model of three spaces counts as not saved and lets the environment through, while the
  // saved window of 32000 beats 64000.
  auto config = resolve_agent_model_config(saved(" https://saved/v1 ", " k ", "   ", 32000));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->base_url, "https://saved/v1");
  EXPECT_EQ(config->api_key, "k");
  EXPECT_EQ(config->model, "env-model");
  EXPECT_EQ(config->context_window, 32000);
  EXPECT_EQ(resolve_agent_model_config(saved("", "k", "", 0))->context_window, 64000);
}

TEST_F(ModelConfig, ContextWindowVariableIsAStrictInteger) {
  // One sign and outer spaces are accepted, and -5 is kept as it is. Trailing letters, a double
  // sign or a number too large for 64 bits give the default of 128000.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"64000", 64000}, {"+64000", 64000}, {" 64000 ", 64000},
      {"-5", -5},       {"64k", 128000},   {"1e5", 128000},
      {"+", 128000},    {"+-5", 128000},   {"99999999999999999999", 128000}};
  for (const auto& [text, expected] : cases) {
    ::setenv("MENDREL_AGENT_CONTEXT_WINDOW", text.c_str(), 1);
    EXPECT_EQ(resolve_agent_model_config(saved("", "k"))->context_window, expected) << text;
  }
}

TEST_F(ModelConfig, BlankEnvironmentFallsBackToTheDotenvFile) {
  ::setenv("MENDREL_AGENT_MODEL", "   ", 1);
  write_dotenv("MENDREL_AGENT_MODEL=\"from-file\"\r\n");
  EXPECT_EQ(read_env_or_dotenv("MENDREL_AGENT_MODEL"), "from-file");
  EXPECT_EQ(resolve_agent_model_config(saved("", "k"))->model, "from-file");
}

// The saved key never follows a base URL that the settings did not give.
TEST_F(ModelConfig, TheSavedKeyStaysWithItsEndpoint) {
  write_dotenv("MENDREL_AGENT_BASE_URL=https://elsewhere.example/v1\n");
  // The file gives the base URL but no key, so the result is a refusal and not a mix with the
  // saved key.
  EXPECT_FALSE(resolve_agent_model_config(saved("", "saved-key")));
  write_dotenv(
      "MENDREL_AGENT_BASE_URL=https://elsewhere.example/v1\nMENDREL_AGENT_API_KEY=file-key\n");
  auto config = resolve_agent_model_config(saved("", "saved-key"));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->base_url, "https://elsewhere.example/v1");
  EXPECT_EQ(config->api_key, "file-key");
  // The file still holds its own pair, but a saved base URL brings the saved key with it.
  EXPECT_EQ(resolve_agent_model_config(saved("https://saved/v1", "saved-key"))->api_key,
            "saved-key");
}

// A key goes only to a base URL of its own source: settings, environment or ".env".
TEST_F(ModelConfig, TheBaseUrlAndTheKeyComeFromOneSource) {
  struct Case {
    std::string environment;  // "base", "key", "both" or ""
    std::string dotenv;
    std::optional<std::string> key;  // none: refused
  };
  // The source that gives the base URL must also give the key. With "key" and "both" the file
  // supplies the URL, so its key is used and the one from the environment is passed over. With
  // "key" alone no source gives a URL, and the default one is used with that key.
  const std::vector<Case> cases = {
      {"key", "base", std::nullopt}, {"key", "both", "file-key"}, {"base", "key", std::nullopt},
      {"both", "both", "env-key"},   {"key", "", "env-key"},      {"", "key", "file-key"},
  };
  for (const auto& test : cases) {
    // All rows share one process, so the variables of the row before have to go first.
    for (const char* name : kVariables) ::unsetenv(name);
    const auto has = [](const std::string& where, const char* what) {
      return where == what || where == "both";
    };
    if (has(test.environment, "base")) ::setenv("MENDREL_AGENT_BASE_URL", "https://env/v1", 1);
    if (has(test.environment, "key")) ::setenv("MENDREL_AGENT_API_KEY", "env-key", 1);
    std::string file;
    if (has(test.dotenv, "base")) file += "MENDREL_AGENT_BASE_URL=https://file/v1\n";
    if (has(test.dotenv, "key")) file += "MENDREL_AGENT_API_KEY=file-key\n";
    // Written even when empty, so that the file of the row before does not remain.
    write_dotenv(file);
    auto config = resolve_agent_model_config(saved());
    const std::string label = "environment " + test.environment + ", .env " + test.dotenv;
    ASSERT_EQ(config.has_value(), test.key.has_value()) << label;
    if (config) {
      EXPECT_EQ(config->api_key, *test.key) << label;
    }
  }
}

}  // namespace
}  // namespace mendrel::agent
