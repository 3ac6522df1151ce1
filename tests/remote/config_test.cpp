// The configuration row, the switches and the configuration commands against a
// real database file, with the secrets in a private Secret Service. No secret may
// show up in the database folder (file, WAL), an answer or the test's output.
#include <gtest/gtest.h>

#include "database/sqlite.h"
#include "platform/credential_store.h"
#include "remote/config_commands.h"
#include "remote/sync_flags.h"
#include "support/error_of.h"
#include "support/folder_bytes.h"
#include "support/keyring_session.h"
#include "support/settings_app.h"

namespace mendrel::remote {
namespace {

using testing::Keyring;
using testing::rerun_with_keyring;

// Both values are searched for as plain text in output, answers and files, so they must be strings
// that nothing else would print or store.
constexpr const char* kToken = "sbp_token_7f3e9a2c41d8";
constexpr const char* kPassword = "db-pass-5b0c8e1f77";

// Tests that use the store run their body in a child process with its own keyring.
// `rerun_with_keyring` gives the parent the finished run, which is checked here; in the child it
// gives nothing, so the child goes on to the body.
void expect_child_passed_without_secrets(const testing::ChildRun& run) {
  EXPECT_TRUE(run.passed) << run.output;
  for (const char* secret : {kToken, kPassword}) {
    EXPECT_EQ(run.output.find(secret), std::string::npos) << run.output;
  }
}

// Puts rows into states that the commands would not produce by themselves. A failed ASSERT leaves
// only this helper, not the test that called it.
void run_sql(const AppState& state, const std::string& sql) {
  auto connection = open_database_connection(state);
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(db::execute_batch(connection->get(), sql).has_value()) << sql;
}

// A table name cannot be bound as an SQL parameter, so it is joined into the text; pass only fixed
// names. COUNT(*) gives one row even for an empty table, so the step must find a row.
std::int64_t count_rows(const AppState& state, const std::string& table) {
  auto connection = open_database_connection(state);
  auto statement = db::Statement::prepare(connection->get(), "SELECT COUNT(*) FROM " + table);
  EXPECT_TRUE(statement->step().value());
  return statement->int64(0);
}

Json config(std::string slug, std::string token, std::string password,
            std::optional<std::string> region = std::nullopt) {
  Json value = {{"organizationSlug", std::move(slug)},
                {"personalAccessToken", std::move(token)},
                {"databasePassword", std::move(password)}};
  // Without a region the key is left out altogether. That is not the same as an empty string: a
  // missing region becomes us-east-1, while an empty one is refused.
  if (region) value["region"] = *region;
  return value;
}

TEST(RemoteSyncConfig, SwitchesAreOnUnlessSavedAsFalse) {
  testing::SettingsApp app;
  const Json all_on = {{"autoSyncEnabled", true}, {"conflictPolicy", 1},
                       {"pullOnStartup", true},   {"pushOnSave", true},
                       {"syncAssets", true},      {"syncDatabaseWorkspaces", true},
                       {"syncDeletes", true},     {"syncLocalOpenedMarkdown", true},
                       {"syncProvenance", true}};
  // Asked before any save, so these are the defaults.
  EXPECT_EQ(app.ok("settings_get_remote_sync_config"), all_on);

  struct Case {
    Json config;
    std::vector<std::string> off;
  };
  // Only a JSON false turns a switch off; "no", 0 and null leave it on. `conflictPolicy` 7 comes
  // back as 1 and `syncDatabaseWorkspaces` false comes back as true, so neither can be changed by
  // a save. A config that is not an object is accepted and reads as everything on.
  const Case cases[] = {
      {{{"autoSyncEnabled", false}}, {"autoSyncEnabled"}},
      {Json::object(), {}},
      {{{"autoSyncEnabled", "no"}, {"pushOnSave", 0}, {"syncAssets", nullptr}}, {}},
      {{{"syncDatabaseWorkspaces", false}, {"conflictPolicy", 7}}, {}},
      {Json::array({false}), {}},
      {"false", {}},
      {{{"pullOnStartup", false},
        {"pushOnSave", false},
        {"syncLocalOpenedMarkdown", false},
        {"syncAssets", false},
        {"syncProvenance", false},
        {"syncDeletes", false}},
       {"pullOnStartup", "pushOnSave", "syncLocalOpenedMarkdown", "syncAssets", "syncProvenance",
        "syncDeletes"}},
  };
  for (const auto& test : cases) {
    // Starting from `all_on` for each case checks that a save replaces the former settings instead
    // of merging into them: the first case turns `autoSyncEnabled` off, and the empty object after
    // it must turn it on again.
    Json expected = all_on;
    for (const auto& key : test.off) expected[key] = false;
    EXPECT_EQ(app.ok("settings_save_remote_sync_config", {{"config", test.config}}), expected)
        << test.config;
    EXPECT_EQ(app.ok("settings_get_remote_sync_config"), expected) << test.config;
  }
  // Seven saves have gone through by now, and they all share one row.
  EXPECT_EQ(count_rows(app.state(), "remote_sync_configs"), 1);
  // Leaving out the `config` argument is an error, unlike passing an empty one.
  EXPECT_EQ(app.error("settings_save_remote_sync_config"),
            "invalid args `config` for command `settings_save_remote_sync_config`: command "
            "settings_save_remote_sync_config missing required key config");

  // Only the value 1 is on; the database-workspace switch is on whatever is stored.
  run_sql(app.state(),
          "UPDATE remote_sync_configs SET auto_sync_enabled = 2, pull_on_startup = 1, "
          "sync_database_workspaces = 0");
  auto flags = load_remote_sync_flags(app.state());
  ASSERT_TRUE(flags.has_value());
  // The column holds 2, which is not 1 and so reads as off, although SQL would count it as true.
  EXPECT_FALSE(flags->auto_sync_enabled);
  EXPECT_TRUE(flags->pull_on_startup);
  EXPECT_TRUE(flags->sync_database_workspaces);
  // The UPDATE did not touch this column; it is still off from the last case of the loop.
  EXPECT_FALSE(flags->sync_deletes);
}

TEST(RemoteConfigInput, SlugAndRegionAreCheckedAfterTrimming) {
  struct Case {
    Json config;
    std::string error;  // empty: accepted
    // The defaults let the refused cases stop after the error, since their other fields are never
    // compared.
    std::string slug = "", region = "", token = "", password = "";
  };
  const std::string slug_error = "Supabase organization slug is required.";
  const std::string region_error = "Supabase region must be a valid region code.";
  // Trimming also removes the ideographic space U+3000, not just ASCII blanks. A slug may have
  // capitals but a region may not. The masked password or token, with or without blanks around it,
  // becomes empty, which a save takes as "keep the stored one". A region of the wrong type counts
  // as missing and gets the default, while a blank string is an error. The last case has both
  // fields wrong and shows that the slug is judged first.
  const Case cases[] = {
      {{{"organizationSlug", "  acme-1 \u3000"}}, "", "acme-1", "us-east-1", "", ""},
      {{{"organizationSlug", "Acme"}, {"region", " me-central-9 "}}, "", "Acme", "me-central-9"},
      {{{"organizationSlug", "acme"},
        {"personalAccessToken", " tok \n"},
        {"databasePassword", "********"}},
       "",
       "acme",
       "us-east-1",
       "tok",
       ""},
      {{{"organizationSlug", "acme"}, {"personalAccessToken", " ******** "}, {"region", 5}},
       "",
       "acme",
       "us-east-1",
       "",
       ""},
      {{{"organizationSlug", "-acme"}}, slug_error},
      {{{"organizationSlug", "ac_me"}}, slug_error},
      {{{"organizationSlug", "ac me"}}, slug_error},
      {{{"organizationSlug", "acmé"}}, slug_error},
      {{{"organizationSlug", "   "}}, slug_error},
      {{{"organizationSlug", 42}}, slug_error},
      {Json::object(), slug_error},
      {Json::array({"acme"}), slug_error},
      {nullptr, slug_error},
      {{{"organizationSlug", "acme"}, {"region", ""}}, region_error},
      {{{"organizationSlug", "acme"}, {"region", "  "}}, region_error},
      {{{"organizationSlug", "acme"}, {"region", "US-EAST-1"}}, region_error},
      {{{"organizationSlug", "acme"}, {"region", "us_east"}}, region_error},
      {{{"organizationSlug", "-"}, {"region", "BAD"}}, slug_error},
  };
  for (const auto& test : cases) {
    RemoteConfigInput input;
    // Reading succeeds for every case, even null, an array or a number as slug. Refusing bad
    // values is left to the check that follows.
    ASSERT_TRUE(read_page_value(test.config, input).has_value()) << test.config;
    // The check also normalizes: it changes `input` in place, so the comparisons below look at
    // `input` and not at the returned value.
    auto checked = check_remote_config_input(input);
    if (!test.error.empty()) {
      EXPECT_EQ(testing::error_of(checked), test.error) << test.config;
      continue;
    }
    ASSERT_TRUE(checked.has_value()) << test.config << ": " << checked.error();
    EXPECT_EQ(input.organization_slug, test.slug) << test.config;
    EXPECT_EQ(input.region, test.region) << test.config;
    EXPECT_EQ(input.personal_access_token, test.token) << test.config;
    EXPECT_EQ(input.database_password, test.password) << test.config;
  }
}

TEST(RemoteConfig, WithoutARowTheDefaultsAndTheRegionTable) {
  testing::SettingsApp app;
  EXPECT_EQ(app.ok("settings_get_remote_config"), Json({{"databaseHost", ""},
                                                        {"databasePasswordSaved", false},
                                                        {"initializedAt", nullptr},
                                                        {"lastError", ""},
                                                        {"organizationSlug", ""},
                                                        {"patSaved", false},
                                                        {"projectName", "mendrel"},
                                                        {"projectRef", ""},
                                                        {"projectUrl", ""},
                                                        {"publishableKeySaved", false},
                                                        {"region", "us-east-1"},
                                                        {"secretKeySaved", false},
                                                        {"status", "notConfigured"},
                                                        {"statusCode", 0},
                                                        {"updatedAt", nullptr}}));
  // Nothing saved yet, so no token either; the input is checked first.
  EXPECT_EQ(app.error("settings_save_remote_config", {{"config", config("acme", "", "")}}),
            "Supabase personal access token is required.");
  // The token is present here, so only the slug can be the cause of the refusal.
  EXPECT_EQ(app.error("settings_save_remote_config", {{"config", config("a_b", kToken, "")}}),
            "Supabase organization slug is required.");
  EXPECT_EQ(app.error("remote_test_connection"), "Remote Supabase project is not configured.");
  // Neither refused save left a row behind.
  EXPECT_EQ(count_rows(app.state(), "remote_database_configs"), 0);

  // A null config is accepted here, but the key itself must be present, as the last check of this
  // test shows.
  const Json regions = app.ok("remote_list_available_regions", {{"config", nullptr}});
  ASSERT_EQ(regions.size(), 17u);
  EXPECT_EQ(regions[0], Json({{"code", "us-east-1"},
                              {"label", "East US (North Virginia) - us-east-1"},
                              {"name", "East US (North Virginia)"},
                              {"provider", "AWS"},
                              {"recommended", true},
                              {"status", ""},
                              {"type", "specific"}}));
  EXPECT_EQ(regions[16]["label"], "South America (Sao Paulo) - sa-east-1");
  // The loop starts at 1 because the first region is the only recommended one.
  for (std::size_t i = 1; i < regions.size(); ++i) EXPECT_FALSE(regions[i]["recommended"]);
  // The config has no influence on the list: a bare number, or a slug and region that a save would
  // refuse, give the same table.
  for (const Json& config : {Json(5), Json{{"organizationSlug", "-"}, {"region", "BAD"}}}) {
    EXPECT_EQ(app.ok("remote_list_available_regions", {{"config", config}}), regions) << config;
  }
  EXPECT_EQ(app.error("remote_list_available_regions"),
            "invalid args `config` for command `remote_list_available_regions`: command "
            "remote_list_available_regions missing required key config");
}

TEST(RemoteConfig, TextOfTheDefaultsAndOfAFullRow) {
  RemoteDatabaseConfig row;
  row.database_host = "db.example";
  // A blank value counts as not saved, so `databasePasswordSaved` is false below.
  row.encrypted_db_password = " ";
  // The view reports any non-blank text as saved. Whether a marker names the right account is
  // decided earlier, when the row is loaded, which this test skips by filling the struct itself.
  row.encrypted_pat = "keyring:pat";
  row.encrypted_secret_key = "keyring:secret";
  row.initialized_at = 1234;
  row.last_error = "late";
  row.organization_slug = "acme";
  row.project_name = "mendrel";
  row.project_ref = "ref";
  row.project_url = "https://ref.example";
  row.publishable_key = "pk";
  row.region = "eu-west-1";
  row.status = kStatusFailed;
  row.updated_at = 77;
  // Comparing the dumped text rather than JSON values also pins the order of the keys. The status
  // number comes from the constant, while its word is fixed here.
  EXPECT_EQ(Json(remote_config_view(row)).dump(),
            R"({"databaseHost":"db.example","databasePasswordSaved":false,"initializedAt":1234,)"
            R"("lastError":"late","organizationSlug":"acme","patSaved":true,)"
            R"("projectName":"mendrel","projectRef":"ref","projectUrl":"https://ref.example",)"
            R"("publishableKeySaved":true,"region":"eu-west-1","secretKeySaved":true,)"
            R"("status":"failed","statusCode":)" +
                std::to_string(kStatusFailed) + R"(,"updatedAt":77})");
  // Without a row the times are null, but the texts are empty strings, and the project name and
  // region have their defaults.
  EXPECT_EQ(Json(remote_config_view(std::nullopt)).dump(),
            R"({"databaseHost":"","databasePasswordSaved":false,"initializedAt":null,)"
            R"("lastError":"","organizationSlug":"","patSaved":false,"projectName":"mendrel",)"
            R"("projectRef":"","projectUrl":"","publishableKeySaved":false,"region":"us-east-1",)"
            R"("secretKeySaved":false,"status":"notConfigured","statusCode":0,"updatedAt":null})");
}

TEST(RemoteConfig, SecretsGoToTheStoreAndOnlyTheirMarkersToTheRow) {
  if (auto run = rerun_with_keyring(Keyring::unlocked))
    return expect_child_passed_without_secrets(*run);
  testing::SettingsApp app;
  // The slug and the password carry extra blanks; the checks below expect both without them.
  const Json saved = app.ok("settings_save_remote_config",
                            {{"config", config(" acme ", kToken, std::string(" ") + kPassword)}});
  EXPECT_EQ(saved["organizationSlug"], "acme");
  EXPECT_EQ(saved["status"], "configured");
  EXPECT_EQ(saved["statusCode"], 1);
  EXPECT_TRUE(saved["patSaved"]);
  EXPECT_TRUE(saved["databasePasswordSaved"]);
  EXPECT_FALSE(saved["secretKeySaved"]);
  // The store is read directly, so this does not rely on what the command claims in its answer.
  EXPECT_EQ(platform::read_credential(kPatAccount).value(), kToken);
  EXPECT_EQ(platform::read_credential(kDatabasePasswordAccount).value(), kPassword);
  auto row = load_remote_database_config(app.state()).value();
  ASSERT_TRUE(row.has_value());
  // A marker is "keyring:" followed by the account name; it tells where the secret is and nothing
  // of its content.
  EXPECT_EQ(row->encrypted_pat, "keyring:remote.supabase.pat");
  EXPECT_EQ(row->encrypted_db_password, "keyring:remote.supabase.database-password");
  EXPECT_EQ(row->project_name, "mendrel");

  // The masked form sent back keeps both; a new token replaces the old one.
  const Json masked = app.ok("settings_save_remote_config",
                             {{"config", config("acme", "********", "********", "eu-west-1")}});
  EXPECT_TRUE(masked["patSaved"]);
  EXPECT_TRUE(masked["databasePasswordSaved"]);
  // The new region proves that the masked save was carried out, so the kept secrets are not just
  // the result of a save that did nothing.
  EXPECT_EQ(masked["region"], "eu-west-1");
  EXPECT_EQ(platform::read_credential(kPatAccount).value(), kToken);
  // An empty password keeps the stored one, just as the mask does.
  app.ok("settings_save_remote_config", {{"config", config("acme", "sbp_second", "")}});
  EXPECT_EQ(platform::read_credential(kPatAccount).value(), "sbp_second");
  EXPECT_EQ(platform::read_credential(kDatabasePasswordAccount).value(), kPassword);
  // All three saves used the slug "acme", so they updated the same row.
  EXPECT_EQ(count_rows(app.state(), "remote_database_configs"), 1);

  for (const char* command : {"settings_get_remote_config", "settings_get_remote_sync_config"}) {
    const std::string answer = app.ok(command).dump();
    EXPECT_EQ(answer.find(kToken), std::string::npos) << command;
    EXPECT_EQ(answer.find(kPassword), std::string::npos) << command;
  }
  // The raw bytes are searched instead of the rows because SQLite can leave former content in free
  // pages or in the WAL, where no query would show it.
  const std::string files = testing::folder_bytes(app.dir.path());
  EXPECT_EQ(files.find(kToken), std::string::npos);
  EXPECT_EQ(files.find(kPassword), std::string::npos);
}

TEST(RemoteConfig, ASecondSlugBecomesCurrentAndAnInitializedProjectKeepsItsDetails) {
  if (auto run = rerun_with_keyring(Keyring::unlocked))
    return expect_child_passed_without_secrets(*run);
  testing::SettingsApp app;
  app.ok("settings_save_remote_config", {{"config", config("acme", kToken, kPassword)}});
  // Gives the row the details of a provisioned project; status 4 is the one shown as
  // "initialized". The old error and time are there so that the next save can be seen to change
  // them.
  run_sql(app.state(),
          "UPDATE remote_database_configs SET status = 4, project_ref = 'abcdefghijklmnop', "
          "project_url = 'https://abcdefghijklmnop.example', database_host = 'db.example', "
          "publishable_key = 'pk', encrypted_secret_key = 'keyring:remote.supabase.secret-key', "
          "initialized_at = 1234, last_error = 'old', updated_at = 1");
  const Json initialized = app.ok("settings_get_remote_config");
  EXPECT_EQ(initialized["status"], "initialized");
  EXPECT_EQ(initialized["initializedAt"], 1234);

  // Saving again makes it "configured" but keeps what provisioning stored.
  const Json resaved = app.ok("settings_save_remote_config", {{"config", config("acme", "", "")}});
  // Copying the whole former answer and changing only four fields checks that everything else
  // survived, such as `projectUrl`, `secretKeySaved` and the `initializedAt` of 1234. The update
  // time is taken from the answer itself because it cannot be known beforehand.
  Json expected = initialized;
  expected["status"] = "configured";
  expected["statusCode"] = 1;
  expected["lastError"] = "";
  expected["updatedAt"] = resaved["updatedAt"];
  EXPECT_EQ(resaved, expected);

  // Another slug: a new row, current, carrying the token and password markers only.
  const Json other = app.ok("settings_save_remote_config", {{"config", config("beta", "", "")}});
  EXPECT_EQ(other["organizationSlug"], "beta");
  // The save had no token, yet it was accepted: the marker from the "acme" row was carried over.
  // The secret key and the project details are not, so "beta" starts without them.
  EXPECT_TRUE(other["patSaved"]);
  EXPECT_TRUE(other["databasePasswordSaved"]);
  EXPECT_FALSE(other["secretKeySaved"]);
  EXPECT_EQ(other["projectUrl"], "");
  EXPECT_EQ(other["initializedAt"], nullptr);
  // The "acme" row stays next to the new one.
  EXPECT_EQ(count_rows(app.state(), "remote_database_configs"), 2);

  // A status update marks every row but keeps the current one current.
  ASSERT_TRUE(set_remote_config_status(app.state(), kStatusFailed, "boom").has_value());
  // The newest slug must still be the one shown, although the update touched both rows.
  const Json failed = app.ok("settings_get_remote_config");
  EXPECT_EQ(failed["organizationSlug"], "beta");
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["lastError"], "boom");
  // With equal times in both rows, `updated_at` alone cannot tell which one is current, and "beta"
  // must still be chosen.
  run_sql(app.state(), "UPDATE remote_database_configs SET updated_at = 5");
  EXPECT_EQ(app.ok("settings_get_remote_config")["organizationSlug"], "beta");
  // Passing no error text clears the former "boom" to an empty string.
  ASSERT_TRUE(set_remote_config_status(app.state(), kStatusInitialized, std::nullopt));
  const Json cleared = app.ok("settings_get_remote_config");
  EXPECT_EQ(cleared["organizationSlug"], "beta");
  EXPECT_EQ(cleared["lastError"], "");

  // For a number without a known status the word falls back to "notConfigured", while `statusCode`
  // still shows the stored 9. The connection test then refuses with the same message as when there
  // is no row at all.
  run_sql(app.state(), "UPDATE remote_database_configs SET status = 9");
  const Json unknown = app.ok("settings_get_remote_config");
  EXPECT_EQ(unknown["status"], "notConfigured");
  EXPECT_EQ(unknown["statusCode"], 9);
  EXPECT_EQ(app.error("remote_test_connection"), "Remote Supabase project is not configured.");
}

// Each secret column counts only with its own account's marker: another account's (the
// GitHub token's, another remote secret's) is no secret, so it is never loaded or sent.
TEST(RemoteConfig, OnlyTheRemotesOwnMarkersAreLoaded) {
  if (auto run = rerun_with_keyring(Keyring::unlocked))
    return expect_child_passed_without_secrets(*run);
  testing::SettingsApp app;
  // Each account really holds a secret, so a column that loads as empty below was turned down for
  // its marker and not because the store had nothing to give.
  for (const char* account :
       {"github.token", kPatAccount, kDatabasePasswordAccount, kSecretKeyAccount}) {
    ASSERT_TRUE(platform::write_credential(account, kToken).has_value());
  }
  // The first case uses an account that is not the remote's at all. The second hands each column
  // the marker of another remote secret. The third names the right accounts but adds a blank
  // before or after, or uses capitals, which shows that the marker must match exactly.
  const struct {
    const char* pat;
    const char* password;
    const char* secret_key;
  } cases[] = {
      {"keyring:github.token", "keyring:github.token", "keyring:github.token"},
      {"keyring:remote.supabase.secret-key", "keyring:remote.supabase.pat",
       "keyring:remote.supabase.database-password"},
      {" keyring:remote.supabase.pat", "keyring:remote.supabase.database-password ",
       "KEYRING:remote.supabase.secret-key"},
  };
  for (const auto& test : cases) {
    // The secret key marker differs in all three cases, so it is enough to name the failing one.
    SCOPED_TRACE(test.secret_key);
    // The old row is deleted first because every case inserts the same id. Status 4 matters: with
    // an unknown status the connection test would stop at "not configured" and never get to the
    // secret key. The project URL is a loopback address, so a request sent by mistake would not
    // leave the machine.
    run_sql(app.state(),
            std::string("DELETE FROM remote_database_configs; "
                        "INSERT INTO remote_database_configs (id, provider, project_name, "
                        "organization_slug, region, project_url, encrypted_pat, "
                        "encrypted_db_password, encrypted_secret_key, status, created_at, "
                        "updated_at) VALUES ('r', 1, 'mendrel', 'acme', 'us-east-1', "
                        "'http://127.0.0.1:9', '") +
                test.pat + "', '" + test.password + "', '" + test.secret_key + "', 4, 1, 1)");
    auto row = load_remote_database_config(app.state()).value();
    ASSERT_TRUE(row.has_value());
    // The foreign marker is dropped on loading, so code that works from the loaded row never sees
    // an account name it could look up.
    EXPECT_EQ(row->encrypted_pat, std::nullopt);
    EXPECT_EQ(row->encrypted_db_password, std::nullopt);
    EXPECT_EQ(row->encrypted_secret_key, std::nullopt);
    const Json view = app.ok("settings_get_remote_config");
    EXPECT_FALSE(view["patSaved"]);
    EXPECT_FALSE(view["databasePasswordSaved"]);
    EXPECT_FALSE(view["secretKeySaved"]);
    // The error is about the missing key and not about a failed connection, so the command gave up
    // before it had anything to send.
    EXPECT_EQ(app.error("remote_test_connection"),
              "Supabase secret key is not available for connection testing.");
  }
}

TEST(RemoteConfig, AnUnavailableStoreWritesNoRow) {
  if (auto run = rerun_with_keyring(Keyring::unavailable))
    return expect_child_passed_without_secrets(*run);
  testing::SettingsApp app;
  const std::string error =
      app.error("settings_save_remote_config", {{"config", config("acme", kToken, kPassword)}});
  // Only the start of the message is fixed; the rest is the reason given for the store's failure
  // and may differ between systems.
  EXPECT_TRUE(error.starts_with("Secure credential storage is unavailable: ")) << error;
  // The secrets have to be stored before the row is written. In the other order, this failure
  // would leave a row whose markers point to secrets that were never saved.
  EXPECT_EQ(count_rows(app.state(), "remote_database_configs"), 0);
}

}  // namespace
}  // namespace mendrel::remote
