// The AI model settings with their API key in a private Secret Service, and
// with none at all. The key must show up nowhere but in the answers that give
// it back to its settings page: not in the database file, not on standard
// output or error (the parent checks the child's output).
#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "settings/settings_store.h"
#include "support/folder_bytes.h"
#include "support/keyring_session.h"
#include "support/settings_app.h"

namespace mendrel::settings {
namespace {

using platform::Json;
using testing::Keyring;
using testing::rerun_with_keyring;

// The tests search output, answers and files for this text, so it has to be one that does not turn
// up there by chance.
constexpr const char* kSecret = "sk-mendrel-test-5c1e0a7f93d2";

// Runs in the parent. The output is searched even if the child passed, because a key printed on
// the way does not fail any check inside the child.
void expect_child_passed_without_secret(const testing::ChildRun& run) {
  EXPECT_TRUE(run.passed) << run.output;
  EXPECT_EQ(run.output.find(kSecret), std::string::npos) << run.output;
}

// The spaces around the address are deliberate: they must come back and be stored untrimmed.
Json config(std::string api_key, std::int64_t context_window = 128000) {
  return {{"baseUrl", " http://127.0.0.1:9/v1 "},
          {"apiKey", std::move(api_key)},
          {"model", "model-a"},
          {"contextWindow", context_window}};
}

TEST(AiSettings, TheKeyLivesOnlyInTheCredentialStore) {
  // In the parent this yields the finished child run and the test ends here. In the child it
  // yields nothing, so the code below runs only there, with the private keyring.
  if (auto run = rerun_with_keyring(Keyring::unlocked))
    return expect_child_passed_without_secret(*run);
  testing::SettingsApp app;
  EXPECT_EQ(app.ok("settings_set_ai_config", {{"config", config(kSecret)}}), config(kSecret));
  const auto& state = app.state();
  // The settings row holds just a marker that names the credential; the key itself is read back
  // from the store below.
  EXPECT_EQ(read_setting(state, "aiApiKey").value(), "keyring:settings.ai-api-key");
  EXPECT_EQ(read_setting(state, "aiBaseUrl").value(), " http://127.0.0.1:9/v1 ");
  EXPECT_EQ(read_setting(state, "aiContextWindow").value(), "128000");
  EXPECT_EQ(platform::read_credential("settings.ai-api-key").value(), kSecret);
  EXPECT_EQ(app.ok("settings_get_ai_config"), config(kSecret));

  for (const char* command :
       {"settings_get_theme", "settings_get_auto_save", "settings_get_appearance_settings",
        "settings_get_typography_settings", "settings_get_shortcut_settings", "app_get_info",
        "app_list_open_source_components"}) {
    EXPECT_EQ(app.ok(command).dump().find(kSecret), std::string::npos) << command;
  }
  // Searches the bytes of the application's folder, so a key left in any file there is found, not
  // only one in the settings table.
  EXPECT_EQ(testing::folder_bytes(app.dir.path()).find(kSecret), std::string::npos);

  // An empty key replaces the stored one.
  EXPECT_EQ(app.ok("settings_set_ai_config", {{"config", config("", 1)}})["apiKey"], "");
  EXPECT_EQ(app.ok("settings_get_ai_config")["apiKey"], "");
  EXPECT_EQ(read_setting(state, "aiContextWindow").value(), "1");
}

TEST(AiSettings, AKeyStoredInTheClearByAnEarlierVersionMovesIntoTheStore) {
  if (auto run = rerun_with_keyring(Keyring::unlocked))
    return expect_child_passed_without_secret(*run);
  testing::SettingsApp app;
  // Writes the row directly, past the command, to get a key in the clear. The first read answers
  // it and replaces the row by the marker; the second read must then find it through the store.
  ASSERT_TRUE(write_setting(app.state(), "aiApiKey", kSecret).has_value());
  EXPECT_EQ(app.ok("settings_get_ai_config")["apiKey"], kSecret);
  EXPECT_EQ(read_setting(app.state(), "aiApiKey").value(), "keyring:settings.ai-api-key");
  EXPECT_EQ(app.ok("settings_get_ai_config")["apiKey"], kSecret);
}

TEST(AiSettings, AMarkerWithoutItsCredentialReadsAsNoKey) {
  if (auto run = rerun_with_keyring(Keyring::unlocked))
    return expect_child_passed_without_secret(*run);
  testing::SettingsApp app;
  // The keyring of this run is fresh, so the marker points to nothing. The page gets an empty key
  // and no error.
  ASSERT_TRUE(write_setting(app.state(), "aiApiKey", "keyring:settings.ai-api-key").has_value());
  EXPECT_EQ(app.ok("settings_get_ai_config")["apiKey"], "");
}

TEST(AiSettings, WithoutASecretServiceNothingIsWritten) {
  if (auto run = rerun_with_keyring(Keyring::unavailable)) {
    expect_child_passed_without_secret(*run);
    // The earlier key stays in its row and is still used; one line says why.
    EXPECT_NE(run->output.find("Mendrel failed to move the AI API key into the credential store: "),
              std::string::npos);
    return;
  }
  testing::SettingsApp app;
  const std::string refusal = app.error("settings_set_ai_config", {{"config", config(kSecret)}});
  EXPECT_TRUE(refusal.starts_with("Secure credential storage is unavailable: ")) << refusal;
  // The address, model and context window need no credential store, yet they must be absent too: a
  // refused key must not leave half a configuration behind.
  for (const char* key : {"aiBaseUrl", "aiApiKey", "aiModel", "aiContextWindow"}) {
    EXPECT_EQ(read_setting(app.state(), key).value(), std::nullopt) << key;
  }
  EXPECT_EQ(testing::folder_bytes(app.dir.path()).find(kSecret), std::string::npos);

  ASSERT_TRUE(write_setting(app.state(), "aiApiKey", "plain-older-key").has_value());
  EXPECT_EQ(app.ok("settings_get_ai_config")["apiKey"], "plain-older-key");
  // The move has failed, so the row must keep the key itself. A marker here would point to a
  // credential that was not stored, and the key would be lost.
  EXPECT_EQ(read_setting(app.state(), "aiApiKey").value(), "plain-older-key");
}

}  // namespace
}  // namespace mendrel::settings
