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
  EXPECT_EQ(single_text(connection->get(), "PRAGMA synchronous"), "1");  // NORMAL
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

Status insert_setting(sqlite3* db, const char* key) {
  auto statement = db::Statement::prepare(db, "INSERT INTO app_settings VALUES (?1, ?1, 'v', 1, 1)");
  if (!statement) return fail(statement.error());
  return statement->bind(1, key).run();
}

std::string setting_keys(const AppState& state) {
  return with_connection(state, [](sqlite3* db) -> Result<std::string> {
           return single_text(db, "SELECT COALESCE(group_concat(setting_key, ','), '') FROM "
                                  "(SELECT setting_key FROM app_settings ORDER BY setting_key)");
         })
      .value_or("error");
}

TEST(Database, EachThreadKeepsOneConnection) {
  testing::TempDir dir;
  auto state = initialize_database(dir.path() / "mendrel.sqlite");
  ASSERT_TRUE(state.has_value());
  auto first = thread_connection(*state);
  auto again = thread_connection(*state);
  ASSERT_TRUE(first.has_value() && again.has_value());
  EXPECT_EQ(*first, *again);
  sqlite3* other = nullptr;
  std::thread([&] { other = thread_connection(*state).value_or(nullptr); }).join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, *first);
}

TEST(Database, ReplacedFileIsOpenedAnew) {
  testing::TempDir dir;
  const auto path = dir.path() / "mendrel.sqlite";
  auto state = initialize_database(path);
  ASSERT_TRUE(state.has_value());
  ASSERT_TRUE(in_transaction(*state, [](sqlite3* db) { return insert_setting(db, "old"); }));
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  ASSERT_TRUE(initialize_database(path).has_value());
  ASSERT_TRUE(in_transaction(*state, [](sqlite3* db) { return insert_setting(db, "new"); }));
  EXPECT_EQ(setting_keys(*state), "new");
}

TEST(Database, NestedTransactionIsASavepointOfTheOuter) {
  testing::TempDir dir;
  auto state = initialize_database(dir.path() / "mendrel.sqlite");
  ASSERT_TRUE(state.has_value());
  auto outer = in_transaction(*state, [&](sqlite3* db) -> Status {
    if (auto inserted = insert_setting(db, "a"); !inserted) return inserted;
    auto refused = in_transaction(*state, [](sqlite3* inner) -> Status {
      if (auto inserted = insert_setting(inner, "b"); !inserted) return inserted;
      return fail("refused");
    });
    EXPECT_FALSE(refused.has_value());
    return in_transaction(*state, [](sqlite3* inner) { return insert_setting(inner, "c"); });
  });
  ASSERT_TRUE(outer.has_value()) << outer.error();
  EXPECT_EQ(setting_keys(*state), "a,c");
  auto failed = in_transaction(*state, [&](sqlite3* db) -> Status {
    if (auto inserted = insert_setting(db, "d"); !inserted) return inserted;
    return fail("no");
  });
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(setting_keys(*state), "a,c");
}

}  // namespace
}  // namespace mendrel
