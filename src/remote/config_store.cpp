/*
 * Keeps the remote project's configuration in SQLite, with secrets in the credential store and
 * only their markers in the row. Several rows may exist, one per organization slug, and the
 * current one is the provider's most recently updated. Loading picks that row and drops foreign
 * markers; saving stores secrets first and then upserts the slug's row, which becomes current
 * through its new time. A status update touches the project's rows together but must keep their
 * order, since that order decides which row is loaded.
 */
#include "remote/config_store.h"

#include "base/paths.h"
#include "base/uuid.h"
#include "database/database.h"
#include "settings/secrets.h"

namespace mendrel::remote {
namespace {

// The marker to store for a secret: a new secret is written to the store first;
// an empty one keeps what the row held.
Result<std::optional<std::string>> secret_marker_to_store(
    const std::string& account, const std::string& secret,
    const std::optional<std::string>& kept_marker) {
  // The kept marker may itself be absent, which later binds NULL.
  if (secret.empty()) return kept_marker;
  auto marker = settings::store_secret(account, secret);
  if (!marker) return fail(marker.error());
  return std::optional<std::string>(*marker);
}

// A column's marker when it is the one of its own account; any other value (another
// account's marker, the GitHub token's among them) counts as no secret.
std::optional<std::string> own_marker(std::optional<std::string> stored, const char* account) {
  // An absent value also differs from the marker, so NULL and a foreign marker both come out as no
  // secret.
  if (stored != settings::secret_marker(account)) return std::nullopt;
  return stored;
}

}  // namespace

// Reads the clock once, so the columns a statement stamps share one time.
Result<TimedConnection> open_for_write(const AppState& state) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  return TimedConnection{*now, *connection};
}

Result<std::optional<RemoteDatabaseConfig>> load_remote_database_config(const AppState& state) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  // This ordering defines the current row and is repeated in the subquery of
  // set_remote_config_status. Changing one without the other would let a status update stamp a
  // different row from the one loaded here.
  auto statement = db::Statement::prepare(
      *connection,
      "SELECT database_host, encrypted_db_password, encrypted_pat, encrypted_secret_key, "
      "initialized_at, last_error, organization_slug, project_name, project_ref, project_url, "
      "publishable_key, region, status, updated_at FROM remote_database_configs "
      "WHERE provider = 1 ORDER BY updated_at DESC, rowid DESC LIMIT 1");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  // Having no row is a success with an empty optional, which callers must tell apart from a
  // failure.
  if (!*row) return std::optional<RemoteDatabaseConfig>();
  RemoteDatabaseConfig config;
  // The column numbers follow the order of the SELECT list, so a column added in the middle shifts
  // those after it.
  config.database_host = statement->optional_text(0);
  config.encrypted_db_password = own_marker(statement->optional_text(1), kDatabasePasswordAccount);
  config.encrypted_pat = own_marker(statement->optional_text(2), kPatAccount);
  config.encrypted_secret_key = own_marker(statement->optional_text(3), kSecretKeyAccount);
  // A NULL time stays absent instead of being read as a number.
  if (!statement->is_null(4)) config.initialized_at = statement->int64(4);
  config.last_error = statement->optional_text(5);
  config.organization_slug = statement->text(6);
  config.project_name = statement->text(7);
  config.project_ref = statement->optional_text(8);
  config.project_url = statement->optional_text(9);
  config.publishable_key = statement->optional_text(10);
  config.region = statement->text(11);
  config.status = statement->int64(12);
  config.updated_at = statement->int64(13);
  return std::optional<RemoteDatabaseConfig>(std::move(config));
}

Status save_remote_database_config(const AppState& state, const RemoteConfigInput& input,
                                   std::int64_t status,
                                   const std::optional<RemoteDatabaseConfig>& existing) {
  // Both secrets go to the credential store before the row is touched, so a failure to store one
  // returns without writing a marker for it.
  auto pat_marker = secret_marker_to_store(kPatAccount, input.personal_access_token,
                                           existing ? existing->encrypted_pat : std::nullopt);
  if (!pat_marker) return fail(pat_marker.error());
  auto password_marker =
      secret_marker_to_store(kDatabasePasswordAccount, input.database_password,
                             existing ? existing->encrypted_db_password : std::nullopt);
  if (!password_marker) return fail(password_marker.error());
  auto write = open_for_write(state);
  if (!write) return fail(write.error());
  // The conflict key is provider, slug and project name, so saving under a new slug inserts a
  // second row. On a conflict the id and created_at of the old row stay. A NULL marker, bound when
  // neither the input nor the current row has one, leaves the column as it was through COALESCE.
  auto statement = db::Statement::prepare(
      write->connection,
      "INSERT INTO remote_database_configs (id, provider, project_name, organization_slug, "
      "region, encrypted_pat, encrypted_db_password, status, last_error, created_at, updated_at) "
      "VALUES (?1, 1, 'mendrel', ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?7) "
      "ON CONFLICT(provider, organization_slug, project_name) DO UPDATE SET "
      "region = excluded.region, status = excluded.status, updated_at = excluded.updated_at, "
      "last_error = NULL, "
      "encrypted_pat = COALESCE(excluded.encrypted_pat, encrypted_pat), "
      "encrypted_db_password = COALESCE(excluded.encrypted_db_password, encrypted_db_password)");
  if (!statement) return fail(statement.error());
  statement->bind(1, new_uuid())
      .bind(2, input.organization_slug)
      .bind(3, input.region)
      .bind(4, *pat_marker)
      .bind(5, *password_marker)
      .bind(6, status)
      .bind(7, write->now);
  return statement->run();
}

Status set_remote_config_status(const AppState& state, std::int64_t status,
                                const std::optional<std::string>& last_error) {
  auto write = open_for_write(state);
  if (!write) return fail(write.error());
  // With rows updated at 100 and 200 and a write at 300, both get the status but the times become
  // 100 and 300. Stamping both with 300 would leave the choice of current row to the rowid. With
  // no row the statement changes nothing.
  auto statement = db::Statement::prepare(
      write->connection,
      "UPDATE remote_database_configs SET status = ?1, last_error = ?2, "
      "updated_at = CASE WHEN rowid = (SELECT rowid FROM remote_database_configs "
      "WHERE provider = 1 ORDER BY updated_at DESC, rowid DESC LIMIT 1) "
      "THEN ?3 ELSE updated_at END "
      "WHERE provider = 1 AND project_name = 'mendrel'");
  if (!statement) return fail(statement.error());
  statement->bind(1, status).bind(2, last_error).bind(3, write->now);
  return statement->run();
}

}  // namespace mendrel::remote
