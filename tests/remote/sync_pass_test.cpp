// The sync pass and its pushes against the project stand-in over PostgreSQL 15,
// with the local database, workspace folder and documents real.
#include "remote/sync_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/sha256.h"
#include "remote/config_store.h"
#include "remote/database_push.h"
#include "remote/document_push.h"
#include "remote/sync_queue.h"
#include "settings/secrets.h"
#include "support/keyring_session.h"
#include "support/remote_project.h"
#include "support/settings_app.h"
#include "support/temp_dir.h"
#include "workspace/documents.h"

namespace mendrel::remote {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::RemoteProject;

// Binary mode keeps the bytes as they are, which the image and invalid UTF-8 checks rely on. A
// file that cannot be opened reads as empty text.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and a pass
  // started next sees the whole text.
  std::ofstream(path, std::ios::binary) << text;
}

// The texts of the other files in the document's folder, sorted.
std::vector<std::string> texts_beside(const fs::path& document) {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(document.parent_path())) {
    // The paths are compared as text, so the document must be spelled the way the iterator builds
    // its entries, from the same parent folder.
    if (entry.path() != document) texts.push_back(read_text(entry.path()));
  }
  // Directory order is unspecified, so the texts are sorted to compare equal to a fixed list.
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A failed assertion here leaves only this function. The calling test runs on with the failure
// recorded.
void run_sql(const AppState& state, const std::string& sql) {
  auto connection = open_database_connection(state);
  ASSERT_TRUE(db::execute_batch(connection->get(), sql).has_value()) << sql;
}

// A SQL null comes back as "NULL", while a failed query or a missing row gives an empty string, so
// an expected "NULL" also proves that the row exists.
std::string local_value(const AppState& state, const std::string& sql) {
  auto connection = open_database_connection(state);
  auto statement = db::Statement::prepare(connection->get(), sql);
  if (!statement || !statement->step().value_or(false)) return "";
  return statement->is_null(0) ? "NULL" : statement->text(0);
}

class SyncPass : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { database_ = new RemoteProject::Database(); }
  static void TearDownTestSuite() {
    delete database_;
    endpoints::replace({});
  }

  SyncPass() : project_(*database_) {
    // The workspace row and the source keys hold paths as text, so symbolic links in the temporary
    // path are resolved once here and later paths are built from the result.
    workspace_ = fs::canonical(folder_.path());
    run_sql(state(),
            "INSERT INTO workspace_folders (id, folder_path, name, status, created_at, "
            "updated_at) VALUES ('ws', '" +
                workspace_.string() + "', 'w', 0, 1, 1)");
  }
  void SetUp() override { ASSERT_TRUE(project_.running()) << "the project stand-in did not start"; }

  const AppState& state() { return app_.state(); }

  // A disk document queued as opening it does.
  std::string queue_document(const std::string& relative, const std::string& text) {
    const fs::path path = workspace_ / relative;
    // The file has to be on disk before it is queued, as the pass takes the text from there. The
    // absolute path returned is the one the lookups below turn into a source key.
    write_text(path, text);
    EXPECT_TRUE(queue_local_markdown_sync(state(),
                                          {path.string(), "", "", "", relative, "ws", std::nullopt})
                    .has_value());
    return path.string();
  }
  // The column is pasted into the SELECT, so it may be an expression. The key is "filesystem:"
  // followed by the absolute path.
  std::string item_value(const std::string& path, const std::string& column) {
    return local_value(state(),
                       "SELECT " + column +
                           " FROM remote_sync_items WHERE source_key = 'filesystem:" + path + "'");
  }
  // This reads the same source key on the remote side, so one path compares the local item with
  // its mirrored row.
  std::string remote_document(const std::string& path, const std::string& column) {
    return project_.value("SELECT " + column +
                          " FROM mendrel_remote_documents WHERE source_key = 'filesystem:" + path +
                          "'");
  }

  // Default flags leave deletions on. The call returns when the pass has ended, so tests can check
  // the results right after it.
  Status pass(RemoteSyncFlags flags = {}) {
    return run_remote_sync_pass(state(), flags, project_.context());
  }

  static RemoteProject::Database* database_;
  testing::SettingsApp app_;
  testing::TempDir folder_;
  fs::path workspace_;
  RemoteProject project_;
};
RemoteProject::Database* SyncPass::database_ = nullptr;

TEST_F(SyncPass, DatabaseWorkspacesReachTheFourTablesAndTheirMediaTheBucket) {
  // The rows hold the awkward cases: w2 and e2 are deleted, m1 claims 99 bytes but holds 4, and m2
  // has a file name that would climb out of its folder.
  run_sql(
      state(),
      "INSERT INTO virtual_workspaces VALUES ('w1', 'Notes: one', 0, 10, 20);"
      "INSERT INTO virtual_workspaces VALUES ('w2', 'Gone', 1, 10, 30);"
      "INSERT INTO virtual_workspace_entries VALUES ('f1', 'w1', NULL, 0, 'folder', '', 0, 11, 21);"
      "INSERT INTO virtual_workspace_entries VALUES ('e1', 'w1', 'f1', 1, 'a.md', '# A', 0, 12, "
      "22);"
      "INSERT INTO virtual_workspace_entries VALUES ('e2', 'w1', NULL, 1, 'b.md', 'old', 1, 12, "
      "23);"
      "INSERT INTO virtual_workspace_assets VALUES ('m1', 'w1', 'e1', 'assets/a b+c.png', "
      "'a b+c.png', 'image/png', 99, X'89504E47', 0, 13, 24);"
      "INSERT INTO virtual_workspace_assets VALUES ('m2', 'w1', 'e1', 'x', '..', "
      "'image/png', 1, X'00', 0, 13, 25);"
      "INSERT INTO document_provenance_snapshots VALUES ('p', 'database:e1', 2, "
      "'mendrel-db://entry/e1', 'w1', 'hash-e1', '{}', 0, 14, 26);");
  // Without an id one item stands for all database workspaces, and the second call adds one for w1
  // alone. Both cover w1, which must still reach the remote table as a single row.
  ASSERT_TRUE(queue_database_workspace_sync(state(), std::nullopt).has_value());
  ASSERT_TRUE(queue_database_workspace_sync(state(), std::string("w1")).has_value());

  RemoteSyncFlags no_deletes;
  no_deletes.sync_deletes = false;
  ASSERT_TRUE(pass(no_deletes).has_value());
  // The workspace hash covers id, name and update time, here "w1:Notes: one:20", and the update
  // time 20 also serves as the sync version. The deleted w2 is absent because this pass leaves
  // deletions out.
  EXPECT_EQ(project_.rows("SELECT id, name, status, sync_version, content_hash FROM "
                          "mendrel_remote_workspaces"),
            (std::vector<std::vector<std::string>>{
                {"w1", "Notes: one", "0", "20", base::sha256_hex("w1:Notes: one:20")}}));
  // Entries have no path on disk, so their own id stands in as the relative path. Entry type 0 is
  // the folder and 1 the document.
  EXPECT_EQ(
      project_.rows("SELECT id, parent_id, entry_type, content, relative_path, source_key "
                    "FROM mendrel_remote_documents ORDER BY id"),
      (std::vector<std::vector<std::string>>{{"e1", "f1", "1", "# A", "e1", "database-entry:e1"},
                                             {"f1", "NULL", "0", "", "f1", "database-entry:f1"}}));
  // The size is copied from the row, so m1 keeps 99, while the hash is taken from the actual
  // bytes. The name ".." becomes "asset" in the storage path.
  EXPECT_EQ(project_.rows("SELECT id, byte_size, storage_path, content_hash FROM "
                          "mendrel_remote_assets ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {"m1", "99", "database/w1/m1/a b+c.png", base::sha256_hex("\x89PNG")},
                {"m2", "1", "database/w1/m2/asset", base::sha256_hex(std::string(1, '\0'))}}));
  // The space and the plus sign must survive the trip through the request URL and come out
  // unchanged in the stored object's name.
  EXPECT_EQ(read_text(project_.storage() / "mendrel-assets/database/w1/m1/a b+c.png"), "\x89PNG");
  EXPECT_EQ(project_.value("SELECT source_type || ' ' || document_id FROM "
                           "mendrel_remote_document_provenance WHERE id = '" +
                           base::sha256_hex("database:e1") + "'"),
            "2 database:e1");
  // These are the two items queued above, one for the whole database and one for w1.
  EXPECT_EQ(local_value(state(),
                        "SELECT COUNT(*) FROM remote_sync_items WHERE sync_state = 0 "
                        "AND last_synced_at IS NOT NULL"),
            "2");

  // With deletions on, what was removed locally is marked on the remote side.
  ASSERT_TRUE(pass().has_value());
  // The deletion time is the row's last update, 30 for w2 and 23 for e2. The deleted document also
  // keeps its last text.
  EXPECT_EQ(project_.value("SELECT status || ' ' || deleted_at FROM mendrel_remote_workspaces "
                           "WHERE id = 'w2'"),
            "1 30");
  EXPECT_EQ(project_.value("SELECT status || ' ' || deleted_at || ' ' || content FROM "
                           "mendrel_remote_documents WHERE id = 'e2'"),
            "1 23 old");
}

TEST_F(SyncPass, ADocumentGoesUpWithTheFilesItLinksInsideItsWorkspace) {
  write_text(workspace_ / "notes/img/a b+c.png", "png bytes");
  write_text(workspace_ / "notes/img/b.png", "b");
  write_text(folder_.path().parent_path() / "outside.png", "secret");
  fs::create_directories(workspace_ / "notes/folder");
  // The link lies inside the workspace by its own path but leads outside, so a check on the path
  // text alone would let it through.
  fs::create_symlink(folder_.path().parent_path() / "outside.png", workspace_ / "notes/img/l.png");
  // The first three links come down to two files: the query and fragment fall away from the second
  // link, and the spaces around the third are trimmed. The rest must add no asset, whether they
  // leave the workspace, name a folder or a missing file, point to the web or a heading, or name
  // b.png again.
  const std::string text =
      "![a](img/a b+c.png) [again](img/a b+c.png?v=2#top) ![b]( img/b.png )\n"
      "[up](../../outside.png) [abs](" +
      (folder_.path().parent_path() / "outside.png").string() +
      ") [link](img/l.png) [dir](folder) [here](?x) [web](https://x.test/a.png) [#](#s)\n"
      "[missing](img/none.png) [titled](img/b.png \"t\")";
  const std::string path = queue_document("notes/a.md", text);

  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(item_value(path, "sync_state"), "0");
  EXPECT_EQ(item_value(path, "content_hash"), base::sha256_hex(text));
  const std::string remote_id = item_value(path, "remote_id");
  // On a first push the item's own id becomes the id of the remote row.
  EXPECT_EQ(remote_id, item_value(path, "id"));
  EXPECT_EQ(
      project_.rows("SELECT id, workspace_id, name, content, relative_path, source_type "
                    "FROM mendrel_remote_documents"),
      (std::vector<std::vector<std::string>>{{remote_id, "ws", "a.md", text, "notes/a.md", "1"}}));
  const std::string image = (workspace_ / "notes/img/a b+c.png").string();
  // The storage name starts with the hash of the file's absolute path, so files of the same name
  // in different folders of a workspace do not collide.
  EXPECT_EQ(project_.rows("SELECT file_name, relative_path, byte_size, storage_path FROM "
                          "mendrel_remote_assets ORDER BY file_name"),
            (std::vector<std::vector<std::string>>{
                {"a b+c.png", "img/a b+c.png", "9",
                 "filesystem/ws/" + base::sha256_hex(image) + "-a b+c.png"},
                {"b.png", "img/b.png", "1",
                 "filesystem/ws/" + base::sha256_hex((workspace_ / "notes/img/b.png").string()) +
                     "-b.png"}}));
  EXPECT_EQ(read_text(project_.storage() / "mendrel-assets/filesystem/ws" /
                      (base::sha256_hex(image) + "-a b+c.png")),
            "png bytes");
  // The outside file holds "secret", which is 6 bytes, while the two linked images have 9 and 1. A
  // row of size 6 would mean it went up through one of the three ways to it.
  EXPECT_EQ(project_.value("SELECT COUNT(*) FROM mendrel_remote_assets WHERE byte_size = 6"), "0");
}

TEST_F(SyncPass, RemoteChangesComeBackAndChangesOnBothSidesKeepBothTexts) {
  const std::string path = queue_document("a.md", "local one");
  ASSERT_TRUE(pass().has_value());

  // Changed remotely only: the local file takes the remote text.
  auto change_remote = [&](const std::string& text) {
    // Text and hash change together, as another client's push would leave them. The update needs
    // no filter because this test has one remote document. Queueing the item again makes the next
    // pass look at it.
    project_.rows("UPDATE mendrel_remote_documents SET content = '" + text + "', content_hash = '" +
                  base::sha256_hex(text) + "'");
    ASSERT_TRUE(queue_local_markdown_sync(state(), {path, "", "", "", "a.md", "ws", std::nullopt})
                    .has_value());
  };
  change_remote("remote two");
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(read_text(path), "remote two");
  EXPECT_EQ(item_value(path, "sync_state"), "0");
  EXPECT_EQ(item_value(path, "content_hash"), base::sha256_hex("remote two"));

  // Changed on both sides: the remote text goes to a conflict copy, the local one up.
  change_remote("remote three");
  // The last synced text is "remote two". The file now says "local three" and the remote row
  // "remote three", so neither side matches the recorded hash.
  write_text(path, "local three");
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(read_text(path), "local three");
  EXPECT_EQ(remote_document(path, "content"), "local three");
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(workspace_)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("a.remote-conflict-")) copies.push_back(read_text(entry.path()));
  }
  // Exactly one copy may appear: the earlier takeover of "remote two" had no local change to keep
  // and must not have left one.
  EXPECT_EQ(copies, std::vector<std::string>{"remote three"});
  // A settled conflict ends like an ordinary sync, with state 0 and no error left on the item.
  EXPECT_EQ(item_value(path, "sync_state"), "0");
  EXPECT_EQ(item_value(path, "last_error"), "NULL");

  // Without a record of what was synced, a differing local text is never overwritten.
  change_remote("remote four");
  // With the hash gone, the pass cannot tell which side changed. It has to treat the difference as
  // a conflict, so "remote four" goes to a second copy beside "remote three".
  run_sql(state(), "UPDATE remote_sync_items SET content_hash = NULL");
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(read_text(path), "local three");
  EXPECT_EQ(remote_document(path, "content"), "local three");
  EXPECT_EQ(texts_beside(path), (std::vector<std::string>{"remote four", "remote three"}));
}

// A save that lands while a remote text is being taken over is never replaced: the save
// ends in the document and the remote text beside it, whichever of the two came first.
TEST_F(SyncPass, ASaveDuringATakeoverKeepsBothTexts) {
  const std::string path = queue_document("a.md", "base");
  ASSERT_TRUE(pass().has_value());
  auto take_over = [&](const std::string& local, const std::string& remote) {
    // Copies from the round before are removed, so the texts beside the document at the end belong
    // to this round alone.
    for (const auto& entry : fs::directory_iterator(workspace_)) {
      if (entry.path() != path) fs::remove(entry.path());
    }
    write_text(path, local);
    // The recorded hash matches the local text, so the pull sees an unchanged file and takes the
    // remote text over. State 1 makes the item pending again, so that it can be loaded below.
    run_sql(state(), "UPDATE remote_sync_items SET sync_state = 1, content_hash = '" +
                         base::sha256_hex(local) + "'");
    project_.rows("UPDATE mendrel_remote_documents SET content = '" + remote +
                  "', content_hash = '" + base::sha256_hex(remote) + "'");
    // The item is loaded before the thread starts, so the timed part is the pull alone.
    auto items = load_pending_sync_items(state());
    EXPECT_TRUE(items && items->size() == 1);
    // The item is copied into the thread because the list it comes from is gone once this lambda
    // returns.
    return std::thread([this, item = items->at(0)]() mutable {
      EXPECT_TRUE(pull_remote_document(state(), project_.context(), item).has_value());
    });
  };
  const auto started = std::chrono::steady_clock::now();
  // One takeover without a save gives the time scale for the delays below.
  take_over("base", "remote").join();
  const auto pull_time = std::chrono::steady_clock::now() - started;

  // The save starts anywhere within the time a takeover takes.
  std::mt19937 random(7);
  // The loop stops at the first failed round, so the trace names the round that broke and the
  // folder is left as it was.
  for (int round = 0; round < 100 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    const std::string base = "base " + std::to_string(round);
    const std::string saved = "saved " + std::to_string(round);
    const std::string remote = "remote " + std::to_string(round);
    // The range runs a little past the measured time: a pull of 10 ms gives delays from 0 to 12
    // ms, so some saves start about when the takeover has finished.
    const auto delay = pull_time * std::uniform_real_distribution<double>(0, 1.2)(random);
    std::thread pull = take_over(base, remote);
    std::this_thread::sleep_for(delay);
    // The save passes the hash of the text it was based on. If the takeover came first, the file
    // already holds the remote text and no longer matches that hash, yet the save must succeed and
    // keep the remote text beside it.
    auto save = workspace::save_markdown_document(state(), path, saved, base::sha256_hex(base));
    // The thread is joined before the assertion, because returning from the test with a joinable
    // thread would end the process.
    pull.join();
    ASSERT_TRUE(save.has_value()) << save.error();
    EXPECT_EQ(read_text(path), saved);
    EXPECT_EQ(texts_beside(path), std::vector<std::string>{remote});
  }
}

TEST(MirrorRows, TextOfTheDatabaseRows) {
  const std::string hash_of_content = base::sha256_hex("# A");
  // The whole serialised row is compared, so an added, missing or renamed field fails as well. A
  // deleted row takes its update time, 30, as the deletion time.
  EXPECT_EQ(Json(workspace_remote_row({"w1", "Notes", 1, 10, 30})).dump(),
            R"({"content_hash":")" + base::sha256_hex("w1:Notes:30") +
                R"(","created_at":10,"deleted_at":30,"id":"w1","name":"Notes",)"
                R"("relative_path":"","source_key":"database-workspace:w1","source_type":2,)"
                R"("status":1,"sync_version":30,"updated_at":30})");
  // A document's hash covers its content alone, unlike a workspace's. A missing parent and a live
  // row's deletion time are written as JSON null, not left out.
  EXPECT_EQ(
      Json(document_remote_row({"e1", "w1", std::nullopt, 1, "a.md", "# A", 0, 12, 22})).dump(),
      R"({"content":"# A","content_hash":")" + hash_of_content +
          R"(","created_at":12,"deleted_at":null,"entry_type":1,"id":"e1","name":"a.md",)"
          R"("parent_id":null,"relative_path":"e1","source_key":"database-entry:e1",)"
          R"("source_type":2,"status":0,"sync_version":22,"updated_at":22,)"
          R"("workspace_id":"w1"})");
  EXPECT_EQ(Json(document_remote_row({"e2", "w1", "f1", 1, "b.md", "", 1, 12, 23}))["parent_id"],
            "f1");
  // A snapshot has one time, 26, which fills the creation, update and version fields. Its one hash
  // fills both hash fields, and the row id is the hash of the document key.
  EXPECT_EQ(
      Json(provenance_remote_row({"database:e1", 2, "mendrel-db://entry/e1", "h", "{}", 0, 26}))
          .dump(),
      R"({"content_hash":"h","created_at":26,"deleted_at":null,"document_id":"database:e1",)"
      R"("id":")" +
          base::sha256_hex("database:e1") +
          R"(","markdown_hash":"h","relative_path":"mendrel-db://entry/e1","snapshot_json":"{}",)"
          R"("source_key":"provenance:database:e1","source_type":2,"status":0,"sync_version":26,)"
          R"("updated_at":26})");
}

TEST(ConflictCopies, NoCopyIsEverOverwritten) {
  testing::TempDir folder;
  const fs::path document = folder.path() / "notes.txt";
  // The marker and the time go between stem and extension, so the copy keeps the document's file
  // type.
  EXPECT_EQ(conflict_copy_path(document, 17).filename(), "notes.remote-conflict-17.txt");
  // A bare name gets the current folder and the extension ".md", and the third argument adds a
  // counter after the time.
  EXPECT_EQ(conflict_copy_path("plain", 0, 3), "./plain.remote-conflict-0-3.md");
  // Two conflicts in one millisecond.
  EXPECT_EQ(write_conflict_copy(document, "first", 5).value().filename(),
            "notes.remote-conflict-5.txt");
  // The name for time 5 is taken by the first copy, so the second moves on to the counter, which
  // starts at 2.
  EXPECT_EQ(write_conflict_copy(document, "second", 5).value().filename(),
            "notes.remote-conflict-5-2.txt");
  EXPECT_EQ(read_text(folder.path() / "notes.remote-conflict-5.txt"), "first");
  EXPECT_EQ(read_text(folder.path() / "notes.remote-conflict-5-2.txt"), "second");
}

TEST_F(SyncPass, ADeletedDocumentIsMarkedOnlyWithDeletionsOn) {
  const std::string kept = queue_document("kept.md", "kept text");
  const std::string gone = queue_document("gone.md", "gone text");
  ASSERT_TRUE(pass().has_value());
  fs::remove(kept);
  fs::remove(gone);
  // The files are already gone when their paths are queued, so the pass finds nothing to read and
  // has to treat them as deletions.
  for (const auto& path : {kept, gone})
    ASSERT_TRUE(queue_local_path_sync(state(), path).has_value());

  RemoteSyncFlags no_deletes;
  no_deletes.sync_deletes = false;
  // Setting this item back to 0 keeps it out of the next pass, so that pass handles only the kept
  // document's deletion.
  run_sql(state(), "UPDATE remote_sync_items SET sync_state = 0 WHERE source_key = 'filesystem:" +
                       gone + "'");
  ASSERT_TRUE(pass(no_deletes).has_value());
  // With deletions off the remote row stays live with no deletion time, and the item is still
  // settled instead of waiting for a later pass.
  EXPECT_EQ(remote_document(kept, "status || ' ' || coalesce(deleted_at, 0)"), "0 0");
  EXPECT_EQ(item_value(kept, "sync_state"), "0");

  ASSERT_TRUE(queue_local_path_sync(state(), gone).has_value());
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(remote_document(gone, "status"), "1");
  EXPECT_NE(remote_document(gone, "deleted_at"), "NULL");
  // Marking a deletion must not blank the row: text, name and workspace stay readable on the
  // remote side, and the local item keeps the hash of the last synced text.
  EXPECT_EQ(remote_document(gone, "content || ' ' || name || ' ' || workspace_id"),
            "gone text gone.md ws");
  EXPECT_EQ(item_value(gone, "content_hash"), base::sha256_hex("gone text"));
}

TEST_F(SyncPass, ASaveDuringThePushIsNeverShownSyncedAndEndsRemote) {
  const std::string path = queue_document("a.md", "first");
  project_.hold("POST", "/rest/v1/mendrel_remote_documents");
  std::thread pass_thread([&] { EXPECT_TRUE(pass().has_value()); });
  ASSERT_TRUE(project_.wait_until_held());
  write_text(path, "saved meanwhile");
  // This queues the item while its push is under way. Finishing that push must not mark it as
  // synced with the older text.
  ASSERT_TRUE(queue_local_markdown_sync(state(), {path, "", "", "", "a.md", "ws", std::nullopt})
                  .has_value());
  // The held request has to be let go before the join, or the pass would wait for its answer.
  project_.release();
  pass_thread.join();
  // No second pass is started here: the one that was held also sends the newer text before it
  // returns.
  EXPECT_EQ(remote_document(path, "content"), "saved meanwhile");
  EXPECT_EQ(item_value(path, "content_hash"), base::sha256_hex("saved meanwhile"));
  EXPECT_EQ(item_value(path, "sync_state"), "0");
}

TEST_F(SyncPass, AFailedItemIsRecordedAndThePassGoesOn) {
  // The byte E9 is an accented letter in Latin-1 but an incomplete sequence in UTF-8, so the file
  // cannot be read as text.
  const std::string bad = queue_document("bad.md", std::string("caf\xE9", 4));
  const std::string good = queue_document("good.md", "fine");
  // The pass itself succeeds: a failed item is recorded with state 4 and its error, and the next
  // one still goes up.
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(item_value(bad, "sync_state"), "4");
  EXPECT_EQ(item_value(bad, "last_error"), "stream did not contain valid UTF-8");
  EXPECT_EQ(item_value(good, "sync_state"), "0");
  // The unreadable file must stay on disk byte for byte.
  EXPECT_EQ(read_text(bad), std::string("caf\xE9", 4));

  // A network failure is recorded as the one message; the next pass takes the item again.
  write_text(bad, "now fine");
  // One request fails and later ones go through, which lets the second pass succeed without any
  // change to the setup.
  project_.fail_next("POST", "/rest/v1/mendrel_remote_documents", 500, "x");
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(item_value(bad, "last_error"), "Supabase request failed with HTTP 500: \"x\"");
  ASSERT_TRUE(pass().has_value());
  EXPECT_EQ(item_value(bad, "sync_state"), "0");

  // A refused bucket ends the pass before anything is pushed.
  project_.fail_next("POST", "/storage/v1/bucket", 403, {{"message", "no"}});
  // Unlike an item's failure, this one is returned by the pass itself, since no item can go up
  // without the bucket.
  EXPECT_EQ(pass().error(),
            "Supabase storage bucket creation failed with HTTP 403: {\"message\": \"no\"}");
}

// How many passes began: each asks for the bucket first.
int passes_begun(const RemoteProject& project) {
  int begun = 0;
  for (const auto& request : project.requests()) begun += request["path"] == "/storage/v1/bucket";
  return begun;
}

bool passes_reach(const RemoteProject& project, int count) {
  // The wait lasts up to 500 times 20 ms, about ten seconds. It ends when a pass begins, not when
  // it finishes.
  for (int wait = 0; wait < 500 && passes_begun(project) < count; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Equality makes one pass too many a failure as well.
  return passes_begun(project) == count;
}

TEST(SyncTriggers, TheSwitchesDecideAndTwoTriggersRunOnePass) {
  // The secret needs an unlocked keyring, so the test runs again with one. The outer run reports
  // that result and stops here, and the inner one goes on with the steps below.
  if (auto run = testing::rerun_with_keyring(testing::Keyring::unlocked)) {
    EXPECT_TRUE(run->passed) << run->output;
    return;
  }
  RemoteProject::Database database;
  RemoteProject project(database);
  ASSERT_TRUE(project.running());
  testing::SettingsApp app;
  // The secret goes to the keyring, and the configuration row inserted below holds only the marker
  // returned for it.
  const auto marker = settings::store_secret(kSecretKeyAccount, RemoteProject::kSecretKey);
  ASSERT_TRUE(marker.has_value()) << marker.error();
  run_sql(app.state(),
          "INSERT INTO remote_database_configs (id, provider, project_name, organization_slug, "
          "region, project_url, encrypted_secret_key, status, created_at, updated_at) VALUES "
          "('c', 1, 'mendrel', 'acme', 'us-east-1', '" +
              project.origin() + "', '" + *marker + "', 4, 1, 1)");
  // Both switches are saved together through the app's own command, so each call sets the full
  // state for the triggers after it.
  auto switches = [&](bool auto_sync, bool push_on_save) {
    app.ok("settings_save_remote_sync_config",
           {{"config", {{"autoSyncEnabled", auto_sync}, {"pushOnSave", push_on_save}}}});
  };

  // No switches stored: a save starts a pass.
  spawn_remote_sync(app.state(), "save");
  ASSERT_TRUE(passes_reach(project, 1));
  // With automatic sync on and push on save off, the save must start nothing and the startup
  // trigger one pass, so the count goes from 1 to 2.
  switches(true, false);
  spawn_remote_sync(app.state(), "save");
  spawn_remote_sync(app.state(), "startup");
  ASSERT_TRUE(passes_reach(project, 2));
  // Push on save alone is not enough: with automatic sync off, neither trigger may start a pass.
  switches(false, true);
  spawn_remote_sync(app.state(), "startup");
  spawn_remote_sync(app.state(), "save");
  // Proving that no pass begins takes the full wait of about ten seconds.
  EXPECT_FALSE(passes_reach(project, 3));
  // A sync asked for by hand ignores the switches, and its pass has begun by the time the command
  // answers.
  EXPECT_EQ(app.ok("remote_sync_now")["lastError"], "");
  EXPECT_EQ(passes_begun(project), 3);

  // While a pass runs, a second one answers the status at once and starts nothing.
  switches(true, true);
  // Holding the first request of the pass keeps it running while the other triggers arrive.
  project.hold("POST", "/storage/v1/bucket");
  spawn_remote_sync(app.state(), "save");
  ASSERT_TRUE(project.wait_until_held());
  spawn_remote_sync(app.state(), "startup");
  // The command has to answer while the request is still held. If it waited for the running pass,
  // the test would stall here, as the release comes after it.
  EXPECT_EQ(app.ok("remote_retry_failed_sync")["running"], true);
  project.release();
  EXPECT_TRUE(passes_reach(project, 4));
  // The count above rises when a pass begins, so the status is polled until the pass has ended,
  // for at most 500 rounds.
  for (int wait = 0; wait < 500 && app.ok("remote_get_sync_status")["running"] == true; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const Json status = app.ok("remote_get_sync_status");
  EXPECT_EQ(status["running"], false);
  EXPECT_TRUE(status["lastRunAt"].is_number());
  // Checked after the end, the count shows that the triggers during the pass were dropped and not
  // saved up for another one.
  EXPECT_EQ(passes_begun(project), 4);
}

TEST(SyncStatus, WithoutAProjectNoPassRuns) {
  testing::SettingsApp app;
  // One item is queued even though the database holds no workspaces, which accounts for the single
  // pending push below.
  ASSERT_TRUE(queue_database_workspace_sync(app.state(), std::nullopt).has_value());
  for (const char* command :
       {"remote_sync_now", "remote_retry_failed_sync", "remote_get_sync_status"}) {
    // All three commands must give the same answer. Without a project the item stays pending, no
    // error is recorded and no run time is set.
    EXPECT_EQ(app.ok(command), Json::parse(R"({"conflictCount":0,"failedCount":0,"lastError":"",
        "lastRunAt":null,"pendingPullCount":0,"pendingPushCount":1,"running":false,
        "syncedCount":0})"))
        << command;
  }
}

}  // namespace
}  // namespace mendrel::remote
