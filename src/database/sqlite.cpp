/*
 * Wraps SQLite calls so that failures come back as results carrying the library's message, and
 * handles are released by their owners. A statement is prepared, bound, stepped and then read
 * column by column, while scripts and transaction control go through execute_batch. A transaction
 * chooses between BEGIN and a savepoint by asking the connection whether one is already open,
 * which lets operations that use transactions call each other.
 */
#include "database/sqlite.h"

#include <cstdio>

namespace mendrel::db {

std::string sqlite_error_text(sqlite3* connection) {
  // A failed open can leave no handle at all when memory runs out.
  if (connection == nullptr) return "out of memory";
  return sqlite3_errmsg(connection);
}

Result<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so `sql` needs no terminating NUL. With no tail pointer requested, only
  // the first statement in the text is compiled and the rest is ignored.
  if (sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return fail(sqlite_error_text(connection));
  }
  return Statement(connection, raw);
}

// Bind before the first step(): SQLite rejects new values on a statement that is under way, and
// this class has no reset.
Statement& Statement::bind(int index, std::nullptr_t) {
  sqlite3_bind_null(statement_.get(), index);
  return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_.get(), index, value);
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may be gone by the
  // time the statement runs.
  sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                      SQLITE_UTF8);
  return *this;
}
// An empty Blob is stored as a zero-length blob, not as NULL, because a std::string's data pointer
// is never null.
Statement& Statement::bind(int index, const Blob& blob) {
  sqlite3_bind_blob64(statement_.get(), index, blob.bytes.data(), blob.bytes.size(),
                      SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind(index, nullptr);
}
Statement& Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(sqlite_error_text(connection_));
}

// Rows that the statement does return are stepped over and discarded.
Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}
bool Statement::is_text(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_TEXT;
}
std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}
// The text is fetched before its size because fetching may convert the value, and the size has to
// be that of the converted form. Using the size also keeps embedded NULs. NULL reads as an empty
// string; optional_text() tells the two apart.
std::string Statement::text(int column) const {
  const auto* bytes = sqlite3_column_text(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), size);
}
std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}
// SQLite returns a null pointer for a zero-length blob as well as for NULL, so both read as an
// empty string.
std::string Statement::blob(int column) const {
  const void* bytes = sqlite3_column_blob(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), size);
}

Status execute_batch(sqlite3* connection, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The message belongs to SQLite and is copied before it is freed.
    std::string text = message != nullptr ? message : sqlite_error_text(connection);
    sqlite3_free(message);
    return fail(text);
  }
  return {};
}

namespace {
// One name serves every nesting depth, since SQLite resolves it to the most recent savepoint.
// Nested transactions must therefore end innermost first.
constexpr const char* kSavepoint = "mendrel_nested";
}  // namespace

Result<Transaction> Transaction::begin(sqlite3* connection) {
  // Autocommit is off exactly while a transaction is open. IMMEDIATE takes the write lock at the
  // start, so waiting for another writer happens here and not midway through the work.
  const bool nested = sqlite3_get_autocommit(connection) == 0;
  const std::string sql = nested ? std::string("SAVEPOINT ") + kSavepoint + ";" : "BEGIN IMMEDIATE;";
  if (auto begun = execute_batch(connection, sql); !begun) return fail(begun.error());
  return Transaction(connection, nested);
}

Transaction::~Transaction() {
  // Null after a successful commit or a move, when there is nothing left to undo.
  if (connection_ == nullptr) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow to remove
  // it. The outer transaction carries on.
  const std::string sql = nested_ ? std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " +
                                        kSavepoint + ";"
                                  : "ROLLBACK;";
  if (auto rolled = execute_batch(connection_, sql); !rolled) {
    std::fprintf(stderr, "Mendrel failed to roll back a transaction: %s\n", rolled.error().c_str());
  }
}

Status Transaction::commit() {
  const std::string sql = nested_ ? std::string("RELEASE ") + kSavepoint + ";" : "COMMIT;";
  auto committed = execute_batch(connection_, sql);
  // Cleared only on success: after a failed commit the destructor still rolls back.
  if (committed) connection_ = nullptr;
  return committed;
}

}  // namespace mendrel::db
