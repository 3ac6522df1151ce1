/*
 * Creates the mirror tables in the project's database through libpq, trying several ways in until
 * one works. initialize_remote_schema builds the targets and sweeps over them; for a target,
 * run_schema_script logs in and sends the whole script. Its failure record tells a login failure
 * from a script failure and a dropped connection from a refusal, and the loop uses that to go on,
 * sweep again or give up. An attempt can be repeated after its answer was lost, so the script has
 * to stay harmless when run twice.
 */
#include "remote/schema.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/endpoints.h"
#include "base/text.h"
#include "base/worker_stop.h"

namespace mendrel::remote {
namespace {

// With five targets a sweep, this allows at most 24 x 5 = 120 attempts before the call gives up.
constexpr int kMaxSweeps = 24;
// Text rather than a number, because libpq takes its parameters as strings. The limit applies per
// address tried: five silent targets with one address each hold up a sweep for about 50 seconds.
constexpr const char* kConnectTimeoutSeconds = "10";

// IF NOT EXISTS lets the script run again over tables that are already there, but it does not
// alter them; a column added to these definitions later would not reach an existing table. No
// foreign keys are declared, so a document can be stored before its workspace or parent row.
constexpr const char* kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS mendrel_remote_workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS mendrel_remote_documents (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  parent_id TEXT,
  entry_type INTEGER NOT NULL,
  name TEXT NOT NULL,
  content TEXT NOT NULL DEFAULT '',
  status INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS mendrel_remote_assets (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  document_id TEXT NOT NULL,
  asset_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  byte_size BIGINT NOT NULL,
  storage_path TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS mendrel_remote_document_provenance (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL,
  markdown_hash TEXT NOT NULL,
  snapshot_json TEXT NOT NULL,
  status INTEGER NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_mendrel_remote_documents_workspace_id
  ON mendrel_remote_documents (workspace_id);
CREATE INDEX IF NOT EXISTS idx_mendrel_remote_documents_parent_id
  ON mendrel_remote_documents (parent_id);
CREATE INDEX IF NOT EXISTS idx_mendrel_remote_assets_document_id
  ON mendrel_remote_assets (document_id);
CREATE INDEX IF NOT EXISTS idx_mendrel_remote_document_provenance_document_id
  ON mendrel_remote_document_provenance (document_id);
)sql";

// The six columns every mirror table has besides its own, added where missing.
constexpr const char* kFurtherColumns = R"sql(
  ADD COLUMN IF NOT EXISTS source_type INTEGER NOT NULL DEFAULT 2,
  ADD COLUMN IF NOT EXISTS source_key TEXT,
  ADD COLUMN IF NOT EXISTS relative_path TEXT,
  ADD COLUMN IF NOT EXISTS content_hash TEXT,
  ADD COLUMN IF NOT EXISTS deleted_at BIGINT,
  ADD COLUMN IF NOT EXISTS sync_version BIGINT NOT NULL DEFAULT 0;
)sql";

// The twelve statements: tables, indexes, then the further columns of each table.
const std::string& schema_script() {
  // Built once, on first use, and kept for the life of the program, so the pointer handed to
  // PQexec stays valid.
  static const std::string script = [] {
    std::string text = kCreateTables;
    for (const char* table : {"mendrel_remote_workspaces", "mendrel_remote_documents",
                              "mendrel_remote_assets", "mendrel_remote_document_provenance"}) {
      // The tables must be created before this point, as ALTER TABLE fails on one that is missing.
      // The column text begins with a line break, which separates it from the table name, and ends
      // with the semicolon that closes the statement.
      text += "ALTER TABLE " + std::string(table) + kFurtherColumns;
    }
    return text;
  }();
  return script;
}

// PQfinish is due even when the login failed, since libpq still hands out an object then. The
// unique_ptr skips the call for a null pointer.
struct ConnectionCloser {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};

// libpq's texts end in a line break.
std::string without_trailing_newlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> patterns) {
  // The search is case-sensitive and the pattern lists are lower-case, so callers pass text that
  // is already lowercased.
  return std::any_of(patterns.begin(), patterns.end(), [&](std::string_view pattern) {
    return text.find(pattern) != std::string::npos;
  });
}

// libpq keeps a refused login's SQLSTATE in no result it hands out, so a login's
// failures are told apart by their text.
bool is_refused_password(const std::string& lower) {
  return contains_any(lower, {"password authentication failed", "invalid_password", "28p01"});
}

// Login failures that may pass: a dropped or slow connection, a starting server, a
// pooler that does not know the project yet, and libpq's words for unreachable peers.
bool is_passing_login_failure(const std::string& lower) {
  // The pooler's wording is matched in two parts because the user name can stand between them, as
  // in "tenant/user postgres.abc not found".
  return contains_any(lower, {"connection terminated", "connection timeout", "connection closed",
                              "econnreset", "etimedout", "timeout expired",
                              "server closed the connection", "the database system is starting up",
                              "connection refused", "network is unreachable", "no route to host",
                              "connection timed out", "connection reset by peer"}) ||
         (lower.find("tenant/user") != std::string::npos &&
          lower.find("not found") != std::string::npos);
}

// The script's failure passes when the connection dropped under it; a refusal by a
// server that keeps the connection is final.
bool is_passing_failure(const SchemaAttemptFailure& failure) {
  // Only a login failure is judged by its words. A script error that happens to mention a timeout
  // stays final as long as the connection is up.
  if (failure.at_login) return is_passing_login_failure(text::ascii_lowercase(failure.text));
  return failure.connection_lost;
}

}  // namespace

std::string describe_connection_target(const SchemaConnectionTarget& target) {
  return target.label + " " + target.host + ":" + std::to_string(target.port) + " as " +
         target.user;
}

std::vector<SchemaConnectionTarget> schema_connection_targets(const std::string& ref,
                                                              const std::string& region,
                                                              const std::string& database_host) {
  const auto& endpoints = endpoints::current();
  const auto& ports = endpoints.database_ports;
  // The pooler host name carries only the region, so the project has to be named in the user: ref
  // "abc" logs in as "postgres.abc". The direct host uses plain "postgres".
  const std::string pooler_user = "postgres." + ref;
  const std::string first_pooler = "aws-0-" + region + "." + endpoints.pooler_domain;
  const std::string second_pooler = "aws-1-" + region + "." + endpoints.pooler_domain;
  // The order is the order of attempts, and the first success ends the search: direct, then both
  // session poolers, then both transaction poolers. Host, label and user are all strings given by
  // position, so swapping two would still compile.
  return {{database_host, "direct", "postgres", ports.direct},
          {first_pooler, "session-pooler", pooler_user, ports.session_pooler},
          {second_pooler, "session-pooler", pooler_user, ports.session_pooler},
          {first_pooler, "transaction-pooler", pooler_user, ports.transaction_pooler},
          {second_pooler, "transaction-pooler", pooler_user, ports.transaction_pooler}};
}

// Expects the targets refused within one sweep; initialize_remote_schema calls it only when that
// is the full list.
std::string schema_auth_failure_error(const std::vector<SchemaConnectionTarget>& refused) {
  std::string targets;
  for (const auto& target : refused) {
    if (!targets.empty()) targets += "; ";
    targets += describe_connection_target(target);
  }
  return "Supabase database schema initialization failed: database password authentication "
         "failed for all tried connection targets (" +
         targets +
         "). Confirm the password in Supabase Project Settings > Database, then re-enter it in "
         "Mendrel.";
}

std::expected<void, SchemaAttemptFailure> run_schema_script(const SchemaConnectionTarget& target,
                                                            const std::string& password) {
  // Marks a failure as one before the script ran, which sends its text through the login patterns.
  auto login_failure = [](std::string text) {
    return std::unexpected(SchemaAttemptFailure{std::move(text), true, false});
  };
  // libpq takes C strings: a password with a NUL byte would be sent cut short.
  if (password.find('\0') != std::string::npos) {
    // This text matches neither the refused-password nor the passing patterns, so the caller stops
    // at the first target instead of retrying a password that cannot work.
    return login_failure("the database password contains a NUL character");
  }
  const auto& endpoints = endpoints::current();
  // Kept in a named variable because the values below hold a pointer into it until the connection
  // is made.
  const std::string port = std::to_string(target.port);
  // Parameters by keyword, never a connection string: nothing in them is parsed.
  std::vector<const char*> keywords = {"host",     "port",        "user",
                                       "password", "dbname",      "connect_timeout",
                                       "sslmode",  "sslrootcert", "ssl_min_protocol_version",
                                       "sslsni",   "gssencmode"};
  // Values pair with keywords by position, eleven of each, so an entry must be added or removed in
  // both lists. "verify-full" checks the certificate chain and the host name. GSSAPI encryption is
  // disabled because libpq would otherwise be able to use it in place of TLS, and those checks
  // would not apply.
  std::vector<const char*> values = {target.host.c_str(),
                                     port.c_str(),
                                     target.user.c_str(),
                                     password.c_str(),
                                     "postgres",
                                     kConnectTimeoutSeconds,
                                     "verify-full",
                                     endpoints.database_ca_file.c_str(),
                                     "TLSv1.2",
                                     "1",
                                     "disable"};
  if (endpoints.database_host_address) {
    // With hostaddr libpq connects to that address without a name lookup, while the certificate is
    // still checked against host.
    keywords.push_back("hostaddr");
    values.push_back(endpoints.database_host_address->c_str());
  }
  // libpq reads the lists up to a null keyword, so this must come after the optional hostaddr.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  std::unique_ptr<PGconn, ConnectionCloser> connection(
      PQconnectdbParams(keywords.data(), values.data(), 0));
  // libpq returns null only when it cannot allocate the connection object; other failures show in
  // the status below.
  if (!connection) return login_failure("out of memory");
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    return login_failure(without_trailing_newlines(PQerrorMessage(connection.get())));
  }
  // The script's "already exists, skipping" notices are expected; they go nowhere.
  PQsetNoticeProcessor(
      connection.get(), [](void*, const char*) {}, nullptr);
  // Statements sent in one PQexec run as a single transaction unless they contain their own
  // transaction commands, and these do not. An error in one undoes those before it, so no
  // half-made schema stays behind.
  std::unique_ptr<PGresult, ResultClearer> result(
      PQexec(connection.get(), schema_script().c_str()));
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    // PQexec can return null, for example when memory runs out; PQresultStatus then reports a
    // fatal error, and the text comes from the connection instead.
    const char* message = result ? PQresultErrorMessage(result.get()) : "";
    if (*message == '\0') message = PQerrorMessage(connection.get());
    // The connection's state after the error separates a dropped link, which is worth another try,
    // from a statement the server refused.
    return std::unexpected(SchemaAttemptFailure{without_trailing_newlines(message), false,
                                                PQstatus(connection.get()) == CONNECTION_BAD});
  }
  return {};
}

Result<std::string> initialize_remote_schema(const std::string& ref, const std::string& region,
                                             const std::string& database_host,
                                             const std::string& password) {
  const auto targets = schema_connection_targets(ref, region, database_host);
  std::string last_error;
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    // Starts empty in each sweep, so refusals from different sweeps are never added together.
    std::vector<SchemaConnectionTarget> refused;
    for (const auto& target : targets) {
      auto ran = run_schema_script(target, password);
      // The host that worked is returned, which may be a pooler rather than the database_host
      // passed in.
      if (ran) return target.host;
      last_error = ran.error().text;
      // A refusal does not end the sweep, because another target may still accept the same
      // password.
      if (ran.error().at_login && is_refused_password(text::ascii_lowercase(last_error))) {
        refused.push_back(target);
      } else if (!is_passing_failure(ran.error())) {
        // Neither a refusal nor a passing failure, so the remaining targets are not tried.
        return fail("Supabase database schema initialization failed at " +
                    describe_connection_target(target) + ": " + last_error);
      }
    }
    // All five must refuse in the same sweep. Four refusals and one timeout lead to another sweep,
    // since the fifth has not answered yet.
    if (refused.size() == targets.size()) return fail(schema_auth_failure_error(refused));
    (void)base::pause_unless_stopped(std::chrono::milliseconds(endpoints::current().wait_ms));
  }
  // Reached when the sweeps are used up; the text is that of the latest failed attempt, not a list
  // of them.
  return fail("Supabase database did not accept schema initialization in time: " + last_error);
}

}  // namespace mendrel::remote
