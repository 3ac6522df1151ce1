// The one SQLite file: where it lies, the rule by which every operation
// connects to it, and the schema created at every start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "database/sqlite.h"
#include "platform/worker_set.h"

namespace mendrel {

// The application's state: the path of the database file, and everything of an
// asset URL before its query. On Linux start-up points asset URLs at the loopback
// listener ("http://127.0.0.1:{port}/{token}/asset?"), because the media player
// cannot load custom schemes. Immutable once managed.
struct AppState {
  std::filesystem::path database_path;
  std::string asset_url_prefix = "http://mendrel-asset.localhost/asset?";
  // The application's worker set, for background work an operation starts of its
  // own (a save's sync pass). Weak: the application owns the set.
  std::weak_ptr<platform::WorkerSet> workers{};
};

// Creates the file and every table that is missing.
Result<AppState> initialize_database(const std::filesystem::path& database_path);

// Opens a connection of its own with the schema's pragmas (WAL, synchronous=NORMAL).
// Operations use the calling thread's kept connection instead (`with_connection`);
// an owned one is for a caller that needs two at once.
Result<db::Connection> open_database_connection(const AppState& state);

// The calling thread's connection to the state's file, opened on first use and kept
// until the thread ends: closing a connection runs a checkpoint that waits for the
// disk. A file replaced or removed since is opened anew. Valid on this thread only.
Result<sqlite3*> thread_connection(const AppState& state);

// Runs `body` with the calling thread's kept connection.
template <class Body>
auto with_connection(const AppState& state, Body&& body) -> decltype(body(nullptr)) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  return body(*connection);
}

// Runs `body` on one connection inside one transaction, committed when it succeeds;
// inside another transaction of the same thread it is a savepoint of that one.
template <class Body>
auto in_transaction(const AppState& state, Body&& body) -> decltype(body(nullptr)) {
  return with_connection(state, [&](sqlite3* db) -> decltype(body(nullptr)) {
    auto transaction = db::Transaction::begin(db);
    if (!transaction) return fail(transaction.error());
    auto result = body(db);
    if (!result) return result;
    if (auto committed = transaction->commit(); !committed) return fail(committed.error());
    return result;
  });
}

}  // namespace mendrel
