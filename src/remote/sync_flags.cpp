/*
 * Carries the remote-sync switches between the page's JSON, the struct and the stored row of
 * provider 1. Two fields stay fixed at each step: parsing passes over them, loading leaves their
 * struct defaults in place, and saving writes the literal 1 for both. A save ends by loading the
 * row again, so its answer comes from the database and not from its argument.
 */
#include "remote/sync_flags.h"

#include <string_view>
#include <type_traits>

#include "base/uuid.h"
#include "database/database.h"
#include "remote/config_store.h"

namespace mendrel::remote {

Status read_page_value(const Json& config, RemoteSyncFlags& out) {
  // Starting from the defaults drops whatever the caller left in `out`, and a config that is no
  // object then yields every switch on.
  out = RemoteSyncFlags();
  json::for_each_field(out, [&](std::string_view key, auto& value) {
    // The type test passes over `conflict_policy`, the one field that is no bool; the address test
    // below does the same for the fixed bool.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, bool>) {
      if (&value == &out.sync_database_workspaces || !config.is_object()) return;
      const auto given = config.find(key);
      // Read left to right, get<bool>() is reached only for a real boolean: false gives off, while
      // a missing key, null, 0 or "false" gives on.
      value = given == config.end() || !given->is_boolean() || given->get<bool>();
    }
  });
  return {};
}

Result<RemoteSyncFlags> load_remote_sync_flags(const AppState& state) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement = db::Statement::prepare(
      *connection,
      "SELECT auto_sync_enabled, pull_on_startup, push_on_save, sync_local_opened_markdown, "
      "sync_database_workspaces, sync_assets, sync_provenance, sync_deletes, conflict_policy "
      "FROM remote_sync_configs WHERE provider = 1");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  RemoteSyncFlags flags;
  if (!*row) return flags;
  auto on = [&](int column) { return statement->int64(column) == 1; };
  flags.auto_sync_enabled = on(0);
  flags.pull_on_startup = on(1);
  flags.push_on_save = on(2);
  flags.sync_local_opened_markdown = on(3);
  // Columns 4 and 8 hold the fixed fields and are not read, hence the jump from 3 to 5.
  flags.sync_assets = on(5);
  flags.sync_provenance = on(6);
  flags.sync_deletes = on(7);
  return flags;
}

Result<RemoteSyncFlags> settings_save_remote_sync_config(const AppState& state,
                                                         const RemoteSyncFlags& flags) {
  auto write = open_for_write(state);
  if (!write) return fail(write.error());
  // The id and created_at are set only by the insert part, so later saves keep those of the first.
  auto statement = db::Statement::prepare(
      write->connection,
      "INSERT INTO remote_sync_configs (id, provider, auto_sync_enabled, pull_on_startup, "
      "push_on_save, sync_local_opened_markdown, sync_database_workspaces, sync_assets, "
      "sync_provenance, sync_deletes, conflict_policy, created_at, updated_at) "
      "VALUES (?1, 1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, 1, ?9, ?9) "
      "ON CONFLICT(provider) DO UPDATE SET auto_sync_enabled = excluded.auto_sync_enabled, "
      "pull_on_startup = excluded.pull_on_startup, push_on_save = excluded.push_on_save, "
      "sync_local_opened_markdown = excluded.sync_local_opened_markdown, "
      "sync_database_workspaces = 1, sync_assets = excluded.sync_assets, "
      "sync_provenance = excluded.sync_provenance, sync_deletes = excluded.sync_deletes, "
      "conflict_policy = 1, updated_at = excluded.updated_at");
  if (!statement) return fail(statement.error());
  statement->bind(1, new_uuid())
      .bind(2, flags.auto_sync_enabled ? 1 : 0)
      .bind(3, flags.pull_on_startup ? 1 : 0)
      .bind(4, flags.push_on_save ? 1 : 0)
      .bind(5, flags.sync_local_opened_markdown ? 1 : 0)
      .bind(6, flags.sync_assets ? 1 : 0)
      .bind(7, flags.sync_provenance ? 1 : 0)
      .bind(8, flags.sync_deletes ? 1 : 0)
      .bind(9, write->now);
  if (auto saved = statement->run(); !saved) return fail(saved.error());
  return load_remote_sync_flags(state);
}

}  // namespace mendrel::remote
