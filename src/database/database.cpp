#include "database/database.h"

#include <system_error>

#include "database/schema.h"

namespace mendrel {
Result<db::Connection> open_database_connection(const AppState& state) {
  const auto parent = state.database_path.parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(error.message());
  }
  const std::string path = state.database_path.string();
  if (path.find('\0') != std::string::npos) return fail("bad parameter or other API misuse");
  sqlite3* raw = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  db::Connection connection(raw);
  if (code != SQLITE_OK) return fail(db::sqlite_error_text(raw));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  if (auto pragmas =
          db::execute_batch(raw, "PRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = OFF;");
      !pragmas) {
    return fail(pragmas.error());
  }
  return connection;
}

Result<AppState> initialize_database(const std::filesystem::path& database_path) {
  AppState state{database_path};
  auto connection = open_database_connection(state);
  if (!connection) return fail(connection.error());
  for (const auto script : schema_scripts()) {
    if (auto created = db::execute_batch(connection->get(), std::string(script)); !created) {
      return fail(created.error());
    }
  }
  return state;
}

}  // namespace mendrel
