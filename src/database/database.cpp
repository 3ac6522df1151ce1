/*
 * Opens the SQLite file, prepares each connection with the same settings and runs the schema
 * scripts. Each thread keeps its connections in a map by path, and reuses one only while the path
 * still leads to the file that was opened. Start-up runs the scripts on a connection of its own,
 * which closes when initialization returns.
 */
#include "database/database.h"

#include <sys/stat.h>

#include <map>
#include <system_error>

#include "database/schema.h"

namespace mendrel {
Result<db::Connection> open_database_connection(const AppState& state) {
  const auto parent = state.database_path.parent_path();
  // A bare file name such as "app.db" has an empty parent, for which there is no directory to
  // create.
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(error.message());
  }
  const std::string path = state.database_path.string();
  // c_str() ends at the first NUL, so "a.db\0x" would otherwise open "a.db".
  if (path.find('\0') != std::string::npos) return fail("bad parameter or other API misuse");
  sqlite3* raw = nullptr;
  // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use one at the
  // same time.
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Owned before the code is checked, because SQLite usually hands back a handle even when opening
  // fails, and that must be closed too.
  db::Connection connection(raw);
  if (code != SQLITE_OK) return fail(db::sqlite_error_text(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // WAL mode is stored in the file, but the other two settings belong to the connection and have
  // to be set on every open.
  if (auto pragmas =
          db::execute_batch(raw,
                            "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\n"
                            "PRAGMA foreign_keys = OFF;");
      !pragmas) {
    return fail(pragmas.error());
  }
  return connection;
}

namespace {

// Device and inode identify the opened file, which a path alone cannot do once another file takes
// its place.
struct KeptConnection {
  db::Connection connection;
  dev_t device = 0;
  ino_t inode = 0;
};

bool same_file(const KeptConnection& kept, const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == kept.device &&
         info.st_ino == kept.inode;
}

}  // namespace

Result<sqlite3*> thread_connection(const AppState& state) {
  thread_local std::map<std::string, KeptConnection> kept_connections;
  const std::string path = state.database_path.string();
  auto found = kept_connections.find(path);
  if (found != kept_connections.end() && same_file(found->second, path)) {
    return found->second.connection.get();
  }
  if (found != kept_connections.end()) kept_connections.erase(found);
  auto opened = open_database_connection(state);
  if (!opened) return fail(opened.error());
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("unable to open database file");
  // Taken before the move empties `opened`; the handle's address stays the same inside the map.
  sqlite3* connection = opened->get();
  kept_connections.emplace(path, KeptConnection{std::move(*opened), info.st_dev, info.st_ino});
  return connection;
}

Result<AppState> initialize_database(const std::filesystem::path& database_path) {
  AppState state{database_path};
  auto connection = open_database_connection(state);
  if (!connection) return fail(connection.error());
  // Stops at the first failing script. Tables made by earlier scripts remain, and the next start
  // passes over them.
  for (const auto script : schema_scripts()) {
    if (auto created = db::execute_batch(connection->get(), std::string(script)); !created) {
      return fail(created.error());
    }
  }
  return state;
}

}  // namespace mendrel
