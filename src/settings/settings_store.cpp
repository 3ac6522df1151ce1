/*
 * Runs the reads and writes of the app_settings table, which holds one row per key. Each
 * single-key operation gets a connection, prepares a statement with bound parameters and passes
 * failures on as errors, so a missing row stays distinct from a failed read. The functions for
 * several keys repeat the single-key ones and are not atomic as a whole.
 */
#include "settings/settings_store.h"

#include "base/paths.h"
#include "base/uuid.h"

namespace mendrel::settings {

Result<std::optional<std::string>> read_setting(const AppState& state, std::string_view key) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement = db::Statement::prepare(
      *connection, "SELECT setting_value FROM app_settings WHERE setting_key = ?1");
  if (!statement) return fail(statement.error());
  statement->bind(1, key);
  auto row = statement->step();
  if (!row) return fail(row.error());
  // No row is a success with an empty value, unlike the failures above.
  if (!*row) return std::optional<std::string>();
  // A NULL or numeric value is an error and not an empty setting.
  if (!statement->is_text(0)) {
    return fail("Invalid column type at index: 0, name: setting_value");
  }
  return std::optional<std::string>(statement->text(0));
}

Result<std::vector<std::optional<std::string>>> read_settings(
    const AppState& state, std::initializer_list<std::string_view> keys) {
  std::vector<std::optional<std::string>> values;
  for (auto key : keys) {
    auto value = read_setting(state, key);
    if (!value) return fail(value.error());
    // Values keep the order of the keys, with an empty entry for a missing row, so callers can
    // index by position.
    values.push_back(std::move(*value));
  }
  return values;
}

Result<std::string> read_setting_or_default(const AppState& state, std::string_view key,
                                            std::string_view default_value,
                                            std::optional<std::string_view> obsolete) {
  auto stored = read_setting(state, key);
  if (!stored) return fail(stored.error());
  // The missing row is tested first, since the later tests read through the optional. With
  // "Ctrl+Q" obsolete and "Ctrl+J" the default, a stored "Ctrl+Q" gives "Ctrl+J".
  if (!*stored || (*stored)->empty() || (obsolete && **stored == *obsolete)) {
    return std::string(default_value);
  }
  return std::move(**stored);
}

Status write_setting(const AppState& state, std::string_view key, std::string_view value) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto now = now_millis();
  if (!now) return fail(now.error());
  const std::string row_id = new_uuid();
  // ON CONFLICT(setting_key) needs a unique index on that column; without one the database refuses
  // the statement.
  auto statement = db::Statement::prepare(
      *connection,
      "INSERT INTO app_settings (id, setting_key, setting_value, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(setting_key) DO UPDATE SET "
      "setting_value = excluded.setting_value, updated_at = excluded.updated_at");
  if (!statement) return fail(statement.error());
  // A new row gets the same time for created_at and updated_at; an existing row takes only
  // updated_at.
  statement->bind(1, row_id).bind(2, key).bind(3, value).bind(4, *now).bind(5, *now);
  return statement->run();
}

Status delete_setting(const AppState& state, std::string_view key) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement =
      db::Statement::prepare(*connection, "DELETE FROM app_settings WHERE setting_key = ?1");
  if (!statement) return fail(statement.error());
  statement->bind(1, key);
  return statement->run();
}

Status write_settings(const AppState& state,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> rows) {
  for (const auto& [key, value] : rows) {
    if (auto written = write_setting(state, key, value); !written) return written;
  }
  return {};
}

}  // namespace mendrel::settings
