// The sync queue against a real database file and real folders.
#include "remote/sync_queue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "database/sqlite.h"
#include "support/settings_app.h"
#include "support/temp_dir.h"

namespace mendrel::remote {
namespace {

using json::Json;

// Nullable columns arrive as the text "NULL", so a test can tell a NULL from an empty string: a
// document queued without a relative path has "" here, a database workspace has "NULL" as its
// local path.
struct Row {
  std::string id, source_type, item_type, workspace_id, local_path, relative_path, remote_id,
      content_hash, sync_state, last_error, last_synced_at, created_at, updated_at;
};

// The row of a source key with every column as text ("NULL" for NULL), or none.
std::optional<Row> row_of(const AppState& state, const std::string& source_key) {
  auto connection = open_database_connection(state);
  auto statement = db::Statement::prepare(
      connection->get(),
      "SELECT COALESCE(id, 'NULL'), source_type, item_type, COALESCE(workspace_id, 'NULL'), "
      "COALESCE(local_path, 'NULL'), COALESCE(relative_path, 'NULL'), "
      "COALESCE(remote_id, 'NULL'), COALESCE(content_hash, 'NULL'), sync_state, "
      "COALESCE(last_error, 'NULL'), COALESCE(last_synced_at, 'NULL'), created_at, updated_at "
      "FROM remote_sync_items WHERE source_key = ?1");
  statement->bind(1, source_key);
  // Only a step that succeeds without a row means that the key is not queued. A failed step has no
  // value to take and must not pass for a missing row.
  if (!statement->step().value()) return std::nullopt;
  Row row;
  // The pointers stand in the order of the SELECT list, column 0 to column 12. A new column has to
  // be added at the same position in the query and here, and the loop bound of 13 has to grow with
  // it, or values land in the wrong field.
  std::string* fields[] = {&row.id,           &row.source_type,    &row.item_type,
                           &row.workspace_id, &row.local_path,     &row.relative_path,
                           &row.remote_id,    &row.content_hash,   &row.sync_state,
                           &row.last_error,   &row.last_synced_at, &row.created_at,
                           &row.updated_at};
  for (int i = 0; i < 13; ++i) *fields[i] = statement->text(i);
  return row;
}

// Counts the rows of the whole table, which also catches a row written under an unexpected key. A
// lookup through row_of would miss that one.
std::int64_t item_count(const AppState& state) {
  auto connection = open_database_connection(state);
  auto statement =
      db::Statement::prepare(connection->get(), "SELECT COUNT(*) FROM remote_sync_items");
  statement->step();
  return statement->int64(0);
}

// Builds a record in which only the path, the relative path and the workspace carry a value. The
// defaults describe a document that is queued if its path qualifies, so each case spells out only
// what differs.
workspace::MarkdownDocument document(std::string path, std::string relative = "a.md",
                                     std::string workspace = "ws-1") {
  return {std::move(path), "", "", "", std::move(relative), std::move(workspace), std::nullopt};
}

TEST(SyncQueue, OnlyDiskMarkdownDocumentsOfAWorkspaceAreQueued) {
  testing::SettingsApp app;
  const auto& state = app.state();
  struct Case {
    workspace::MarkdownDocument record;
    bool queued;
  };
  // The extension counts in any letter case, and a dot in a folder name such as "x.y" does not
  // disturb it. "/w/.md" is a bare name without an extension, "/w/md" has no dot at all. The
  // database address ends in ".md" and is still left out, as is a document whose workspace is
  // empty.
  const Case cases[] = {
      {document("/w/Notes.MD"), true},
      {document("/w/a.Md"), true},
      {document("/w/x.y/b.md", ""), true},
      {document("/w/a.markdown"), false},
      {document("/w/a.mdx"), false},
      {document("/w/.md"), false},
      {document("/w/md"), false},
      {document("mendrel-db://entry/e1.md"), false},
      {document("/w/c.md", "c.md", ""), false},
  };
  for (const auto& test : cases) {
    // Success is expected for the skipped records too: a document that does not qualify is no
    // error, so the result alone does not tell whether a row was written.
    EXPECT_TRUE(queue_local_markdown_sync(state, test.record).has_value());
    EXPECT_EQ(row_of(state, "filesystem:" + test.record.path).has_value(), test.queued)
        << test.record.path;
  }
  EXPECT_EQ(item_count(state), 3);
  const auto without_relative = row_of(state, "filesystem:/w/x.y/b.md");
  // An empty relative path is stored as an empty string and not as NULL.
  EXPECT_EQ(without_relative->relative_path, "");
  EXPECT_EQ(without_relative->source_type, "1");
  EXPECT_EQ(without_relative->item_type, "2");
  EXPECT_EQ(without_relative->sync_state, "1");
  EXPECT_EQ(without_relative->workspace_id, "ws-1");
}

TEST(SyncQueue, QueueingAgainKeepsIdentityAndTheSyncedHash) {
  testing::SettingsApp app;
  const auto& state = app.state();
  const std::string key = "filesystem:/w/a.md";
  ASSERT_TRUE(queue_local_markdown_sync(state, document("/w/a.md")).has_value());
  const auto first = row_of(state, key);
  // Queued again within the same millisecond, the row still shows a later change.
  ASSERT_TRUE(queue_local_markdown_sync(state, document("/w/a.md")).has_value());
  ASSERT_TRUE(queue_local_markdown_sync(state, document("/w/a.md")).has_value());
  // Each of the two repeats has to move the time on by at least 1, even if the clock has not. A
  // row first stamped 1000 and queued twice more in that millisecond must read 1002 or later. The
  // pass depends on this, since it recognises a later save by a changed time.
  EXPECT_GE(std::stoll(row_of(state, key)->updated_at), std::stoll(first->updated_at) + 2);
  // Gives the existing row a remote id and a hash, as after a push. The item has no id of its own,
  // yet the row must keep its first one, which is checked further down.
  RemoteSyncItem pushed = {std::nullopt, 1,          2,        key, std::nullopt, std::nullopt,
                           std::nullopt, "remote-1", "hash-1", 1};
  ASSERT_TRUE(upsert_remote_sync_item(state, pushed).has_value());
  ASSERT_TRUE(update_sync_item_state(state, key, kFailed, std::nullopt, "boom").has_value());
  EXPECT_EQ(row_of(state, key)->sync_state, "4");
  EXPECT_EQ(row_of(state, key)->last_error, "boom");

  // The source key is built from the path, so a new relative path updates the same row. State and
  // error start over, while id, creation time, remote id and hash stay.
  ASSERT_TRUE(queue_local_markdown_sync(state, document("/w/a.md", "sub/a.md")).has_value());
  const auto again = row_of(state, key);
  EXPECT_GT(std::stoll(again->updated_at), std::stoll(first->updated_at));
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->created_at, first->created_at);
  EXPECT_EQ(again->sync_state, "1");
  EXPECT_EQ(again->last_error, "NULL");
  EXPECT_EQ(again->remote_id, "remote-1");
  EXPECT_EQ(again->content_hash, "hash-1");
  EXPECT_EQ(again->relative_path, "sub/a.md");
  EXPECT_EQ(item_count(state), 1);
}

TEST(SyncQueue, StateChangesAndASaveRacingThePass) {
  testing::SettingsApp app;
  const auto& state = app.state();
  const std::string key = "filesystem:/w/a.md";
  ASSERT_TRUE(queue_local_markdown_sync(state, document("/w/a.md")).has_value());
  // The row's time as the pass saw it. Handing it back with the result lets the update notice
  // whether the row was queued again in between.
  const std::int64_t read_at = std::stoll(row_of(state, key)->updated_at);

  // Synced: the hash and the time are recorded.
  ASSERT_TRUE(update_sync_item_state(state, key, kSynced, "h1", std::nullopt, read_at));
  auto synced = row_of(state, key);
  EXPECT_EQ(synced->sync_state, "0");
  EXPECT_EQ(synced->content_hash, "h1");
  EXPECT_NE(synced->last_synced_at, "NULL");

  // A conflict clears the synced time; an absent hash keeps the stored one.
  ASSERT_TRUE(
      update_sync_item_state(state, key, kConflict, std::nullopt, "Remote conflict copy created."));
  auto conflict = row_of(state, key);
  EXPECT_EQ(conflict->sync_state, "3");
  EXPECT_EQ(conflict->content_hash, "h1");
  EXPECT_EQ(conflict->last_synced_at, "NULL");

  // Queued again after the pass read the row: the pushed hash is kept, the row stays pending.
  const std::int64_t pass_read = std::stoll(conflict->updated_at);
  {
    // Stands in for a save during the pass. Plain SQL moves the time by exactly 7, so the check
    // below can name the expected value; the statement needs no WHERE because the table holds one
    // row.
    auto connection = open_database_connection(state);
    db::execute_batch(connection->get(),
                      "UPDATE remote_sync_items SET sync_state = 1, updated_at = updated_at + 7");
  }
  // The time handed in is now 7 behind the row, so "h2" is recorded but neither the state nor the
  // time changes. Marking the row as synced here would lose the newer save.
  ASSERT_TRUE(update_sync_item_state(state, key, kSynced, "h2", std::nullopt, pass_read));
  auto raced = row_of(state, key);
  EXPECT_EQ(raced->sync_state, "1");
  EXPECT_EQ(raced->content_hash, "h2");
  EXPECT_EQ(raced->updated_at, std::to_string(pass_read + 7));

  // A key without a row is no error.
  EXPECT_TRUE(update_sync_item_state(state, "filesystem:/nowhere.md", kSynced, "h", std::nullopt));
  // The update for the unknown key has not created a row either.
  EXPECT_EQ(item_count(state), 1);
}

TEST(SyncQueue, DatabaseWorkspacesAndPathsInTheInnermostFolder) {
  testing::SettingsApp app;
  const auto& state = app.state();
  // Without a workspace id the whole database is queued, under the key suffix "all" and with a
  // NULL workspace.
  ASSERT_TRUE(queue_database_workspace_sync(state, std::nullopt).has_value());
  ASSERT_TRUE(queue_database_workspace_sync(state, std::string("w-9")).has_value());
  const auto all = row_of(state, "database-workspace:all");
  EXPECT_EQ(all->workspace_id, "NULL");
  EXPECT_EQ(all->source_type, "2");
  EXPECT_EQ(all->item_type, "1");
  EXPECT_EQ(all->local_path, "NULL");
  EXPECT_EQ(row_of(state, "database-workspace:w-9")->workspace_id, "w-9");

  testing::TempDir folders;
  // The folders are nested, so a file in "sub" lies in both workspaces and the deeper one has to
  // win.
  const auto outer = folders.path() / "w";
  const auto inner = outer / "sub";
  std::filesystem::create_directories(inner);
  std::ofstream(inner / "a.md") << "x";
  std::ofstream(inner / "b.txt") << "x";
  for (const auto& [id, folder] : {std::pair{"outer", outer}, std::pair{"inner", inner}}) {
    auto connection = open_database_connection(state);
    auto insert = db::Statement::prepare(
        connection->get(),
        "INSERT INTO workspace_folders (id, folder_path, name, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?1, 0, 1, 1)");
    insert->bind(1, id).bind(2, folder.string());
    ASSERT_TRUE(insert->run().has_value());
  }
  const std::string file = (inner / "a.md").string();
  ASSERT_TRUE(queue_local_path_sync(state, file).has_value());
  const auto queued = row_of(state, "filesystem:" + file);
  ASSERT_TRUE(queued.has_value());
  EXPECT_EQ(queued->workspace_id, "inner");
  // Relative to the inner folder; measured from the outer one it would be "sub/a.md".
  EXPECT_EQ(queued->relative_path, "a.md");

  // A gone file resolves as given; outside every folder, or not Markdown, queues nothing.
  const std::string gone = (outer / "gone.md").string();
  ASSERT_TRUE(queue_local_path_sync(state, gone).has_value());
  EXPECT_EQ(row_of(state, "filesystem:" + gone)->workspace_id, "outer");
  ASSERT_TRUE(queue_local_path_sync(state, (folders.path() / "else.md").string()).has_value());
  ASSERT_TRUE(queue_local_path_sync(state, (inner / "b.txt").string()).has_value());
  // Two database workspaces, "a.md" and "gone.md". The file outside both folders and the text file
  // have added nothing.
  EXPECT_EQ(item_count(state), 4);
}

}  // namespace
}  // namespace mendrel::remote
