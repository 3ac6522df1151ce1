// A thin RAII layer over the SQLite C API: a connection, a prepared statement
// with positional parameters, and a transaction that rolls back unless committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mendrel::db {

struct ConnectionCloser {
  void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// The library's message for the connection's last error.
std::string sqlite_error_text(sqlite3* connection);

struct Blob {
  std::string bytes;
};

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* connection, std::string_view sql);

  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  // Parameters are 1-based, as in "?1".
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const Blob& blob);
  Statement& bind(int index, const std::optional<std::string>& text);
  Statement& bind(int index, const std::optional<std::int64_t>& value);

  // Steps once: true while a row is ready, false when done.
  Result<bool> step();
  // Runs to completion, for statements that return no rows.
  Status run();

  bool is_null(int column) const;
  bool is_text(int column) const;
  std::int64_t int64(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::string blob(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* connection, sqlite3_stmt* statement)
      : connection_(connection), statement_(statement) {}
  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// Runs a script of one or more statements.
Status execute_batch(sqlite3* connection, const std::string& sql);

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit() ran.
// Begun while the connection is already in a transaction, it is a savepoint of that
// one: released by commit(), rolled back to on destruction.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* connection);
  Transaction(Transaction&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)), nested_(other.nested_) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  Transaction(sqlite3* connection, bool nested) : connection_(connection), nested_(nested) {}
  sqlite3* connection_;
  bool nested_;
};

}  // namespace mendrel::db
