// The one SQLite file: where it lies, the rule by which every operation
// connects to it, and the schema created at every start.
#pragma once

#include <filesystem>
#include <string>

#include "database/sqlite.h"

namespace mendrel {

// The application's state: the path of the database file, and everything of an
// asset URL before its query. On Linux start-up points asset URLs at the loopback
// listener ("http://127.0.0.1:{port}/{token}/asset?"), because the media player
// cannot load custom schemes. Immutable once managed.
struct AppState {
  std::filesystem::path database_path;
  std::string asset_url_prefix = "http://mendrel-asset.localhost/asset?";
};

// Creates the file and every table that is missing.
Result<AppState> initialize_database(const std::filesystem::path& database_path);

// The only way to open the database: a fresh connection per operation.
Result<db::Connection> open_database_connection(const AppState& state);

// Opens a connection for one operation and runs `body` with it.
template <class Body>
auto with_connection(const AppState& state, Body&& body) -> decltype(body(nullptr)) {
  auto connection = open_database_connection(state);
  if (!connection) return fail(connection.error());
  return body(connection->get());
}

// Runs `body` on one connection inside one transaction, committed when it succeeds.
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
