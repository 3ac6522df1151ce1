#include "database/database.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/temp_dir.h"

namespace mendrel {
namespace {

std::string single_text(sqlite3* connection, const char* sql) {
  auto statement = db::Statement::prepare(connection, sql);
  EXPECT_TRUE(statement.has_value());
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->text(0);
}

TEST(Database, FirstStartCreatesFolderChainAndAllTables) {
  testing::TempDir dir;
  auto state = initialize_database(dir.path() / "a" / "b" / "mendrel.sqlite");
  ASSERT_TRUE(state.has_value()) << state.error();
  auto connection = open_database_connection(*state);
  ASSERT_TRUE(connection.has_value());
  EXPECT_EQ(
      single_text(connection->get(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"),
      "12");
  EXPECT_EQ(single_text(connection->get(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(single_text(connection->get(), "PRAGMA foreign_keys"), "0");
}

TEST(Database, RestartKeepsRowsAndSchemaDefaultsApply) {
  testing::TempDir dir;
  auto state = initialize_database(dir.path() / "mendrel.sqlite");
  ASSERT_TRUE(state.has_value());
  {
    auto connection = open_database_connection(*state);
    ASSERT_TRUE(
        db::execute_batch(connection->get(),
                          "INSERT INTO virtual_workspace_entries (id, workspace_id, "
                          "entry_type, name, created_at, updated_at) "
                          "VALUES ('e', 'w', 1, 'a.md', 1, 1);"
                          "INSERT INTO remote_sync_items (id, source_type, item_type, "
                          "source_key, created_at, updated_at) VALUES ('i', 1, 1, 'k', 1, 1);")
            .has_value());
  }
  ASSERT_TRUE(initialize_database(dir.path() / "mendrel.sqlite").has_value());
  auto connection = open_database_connection(*state);
  EXPECT_EQ(
      single_text(connection->get(), "SELECT '[' || content || ']' FROM virtual_workspace_entries"),
      "[]");
  EXPECT_EQ(single_text(connection->get(), "SELECT sync_state FROM remote_sync_items"), "1");
}

TEST(Database, FolderBlockedByFileFailsWithFileSystemText) {
  testing::TempDir dir;
  std::FILE* blocker = std::fopen((dir.path() / "blocker").c_str(), "w");
  std::fclose(blocker);
  auto state = initialize_database(dir.path() / "blocker" / "x" / "mendrel.sqlite");
  ASSERT_FALSE(state.has_value());
  EXPECT_FALSE(state.error().empty());
}

TEST(Database, ConcurrentWriterWaitsForLock) {
  testing::TempDir dir;
  auto state = initialize_database(dir.path() / "mendrel.sqlite");
  ASSERT_TRUE(state.has_value());
  auto holder = open_database_connection(*state);
  auto transaction = db::Transaction::begin(holder->get());
  ASSERT_TRUE(transaction.has_value());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(transaction->commit().has_value());
  });
  auto writer = open_database_connection(*state);
  EXPECT_TRUE(
      db::execute_batch(writer->get(), "INSERT INTO app_settings VALUES ('x', 'k', 'v', 1, 1);")
          .has_value());
  release.join();
}

}  // namespace
}  // namespace mendrel
