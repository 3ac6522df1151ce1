/*
 * Runs the settings store against a real database file. The fixture initialises a database in a
 * temporary folder before each test, and the tests write and read settings through the state that
 * gives them. One test also queries the table directly, because the read functions do not show a
 * row's id and timestamps. The last test uses a state whose path cannot be opened, to see that
 * errors come back as results.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mendrel::settings {
namespace {

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto initialized = initialize_database(dir.path() / "mendrel.sqlite");
    ASSERT_TRUE(initialized.has_value()) << initialized.error();
    state = *initialized;
  }

  // id, created_at, updated_at of the row, and how many rows have the key.
  std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t> row(const char* key) {
    auto connection = open_database_connection(state);
    // The aggregates make the query give one row even for an unknown key, and COUNT(*) tells an
    // update in place from a second insert.
    auto statement = db::Statement::prepare(
        connection->get(),
        "SELECT MAX(id), MAX(created_at), MAX(updated_at), COUNT(*) FROM app_settings "
        "WHERE setting_key = ?1");
    statement->bind(1, key);
    EXPECT_TRUE(statement->step().value_or(false));
    return {statement->text(0), statement->int64(1), statement->int64(2), statement->int64(3)};
  }

  testing::TempDir dir;
  AppState state;
};

TEST_F(SettingsStore, UpsertKeepsIdAndCreationTime) {
  ASSERT_TRUE(write_setting(state, "theme", "dark").has_value());
  EXPECT_EQ(read_setting(state, "theme").value(), "dark");
  const auto [id, created, updated, count] = row("theme");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(created, updated);

  // The strict comparison of updated_at below needs the clock to move on between the two writes.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(write_setting(state, "theme", "light").has_value());
  const auto [id2, created2, updated2, count2] = row("theme");
  EXPECT_EQ(read_setting(state, "theme").value(), "light");
  EXPECT_EQ(id2, id);
  EXPECT_EQ(created2, created);
  EXPECT_GT(updated2, updated);
  EXPECT_EQ(count2, 1);
}

TEST_F(SettingsStore, MissingEmptyAndObsoleteValuesGiveTheDefault) {
  // A missing key is a success that holds no value, not an error.
  EXPECT_EQ(read_setting(state, "never").value(), std::nullopt);
  EXPECT_EQ(read_setting_or_default(state, "never", "fallback").value(), "fallback");

  ASSERT_TRUE(write_setting(state, "empty", "").has_value());
  // A stored empty string differs from a missing key here, yet read_setting_or_default replaces
  // both.
  EXPECT_EQ(read_setting(state, "empty").value(), std::optional<std::string>(""));
  EXPECT_EQ(read_setting_or_default(state, "empty", "fallback").value(), "fallback");

  ASSERT_TRUE(write_setting(state, "palette", "Ctrl+Q").has_value());
  // The last argument is an obsolete value: a stored "Ctrl+Q" matches it and gives "Ctrl+J", while
  // "ctrl+q" differs in case and is kept.
  EXPECT_EQ(read_setting_or_default(state, "palette", "Ctrl+J", "Ctrl+Q").value(), "Ctrl+J");
  ASSERT_TRUE(write_setting(state, "palette", "ctrl+q").has_value());
  EXPECT_EQ(read_setting_or_default(state, "palette", "Ctrl+J", "Ctrl+Q").value(), "ctrl+q");
}

TEST_F(SettingsStore, KeysAreExact) {
  ASSERT_TRUE(write_setting(state, "theme", "dark").has_value());
  ASSERT_TRUE(write_setting(state, "Theme", "light").has_value());
  EXPECT_EQ(read_setting(state, "theme").value(), "dark");
  EXPECT_EQ(read_setting(state, "Theme").value(), "light");
}

TEST_F(SettingsStore, StoreFailureIsReportedAsItsText) {
  const AppState missing{dir.path() / "file" / "below" / "a-file.sqlite"};
  // With a regular file at "file", no folder can be made below it, so opening the database must
  // fail.
  std::FILE* blocker = std::fopen((dir.path() / "file").c_str(), "w");
  std::fclose(blocker);
  auto read = read_setting(missing, "theme");
  ASSERT_FALSE(read.has_value());
  EXPECT_FALSE(read.error().empty());
  EXPECT_FALSE(write_setting(missing, "theme", "dark").has_value());
}

}  // namespace
}  // namespace mendrel::settings
