// The one SQLite file: where it lies, the rule by which every operation
// connects to it, and the schema created at every start.
#pragma once

#include <filesystem>

#include "database/sqlite.h"

namespace mendrel {

// The application's storage state: the path of the database file. Immutable.
struct AppState {
  std::filesystem::path database_path;
};

// Creates the file and every table that is missing.
Result<AppState> initialize_database(const std::filesystem::path& database_path);

// The only way to open the database: a fresh connection per operation.
Result<db::Connection> open_database_connection(const AppState& state);

}  // namespace mendrel
