// The hosted project's configuration row (`remote_database_configs`): loading
// the current row, saving what the user typed with its secrets' markers, and
// moving the provisioning status. Secrets themselves live in the credential store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_reader.h"
#include "database/database.h"

namespace mendrel::remote {

// Codes of the `status` column.
enum RemoteStatus : std::int64_t {
  kStatusNotConfigured = 0,
  kStatusConfigured = 1,
  kStatusCreating = 2,
  kStatusWaiting = 3,
  kStatusInitialized = 4,
  kStatusFailed = 5,
};

inline constexpr std::int64_t kSupabaseProvider = 1;
inline constexpr const char* kProjectName = "mendrel";

// Credential-store accounts of the three secrets.
inline constexpr const char* kPatAccount = "remote.supabase.pat";
inline constexpr const char* kDatabasePasswordAccount = "remote.supabase.database-password";
inline constexpr const char* kSecretKeyAccount = "remote.supabase.secret-key";

// The current row; `id` and `created_at` are not loaded.
struct RemoteDatabaseConfig {
  std::optional<std::string> database_host;
  std::optional<std::string> encrypted_db_password;
  std::optional<std::string> encrypted_pat;
  std::optional<std::string> encrypted_secret_key;
  std::optional<std::int64_t> initialized_at;
  std::optional<std::string> last_error;
  std::string organization_slug;
  std::string project_name;
  std::optional<std::string> project_ref;
  std::optional<std::string> project_url;
  std::optional<std::string> publishable_key;
  std::string region;
  std::int64_t status = kStatusNotConfigured;
  std::int64_t updated_at = 0;
};

// What the user gave; an empty token or password keeps the saved one.
struct RemoteConfigInput {
  std::string database_password;
  std::string organization_slug;
  std::string personal_access_token;
  std::string region;
};
// The settings page's form, read loosely (config_commands.cpp): never fails.
Status read_page_value(const json::Json& config, RemoteConfigInput& out);

// The time a write stamps on its rows, and the connection that makes it.
struct TimedConnection {
  std::int64_t now = 0;
  sqlite3* connection = nullptr;  // the thread's kept connection
};
Result<TimedConnection> open_for_write(const AppState& state);

// The provider's row with the newest `updated_at` (ties: the newest insert), or none. A
// secret column holding anything but its own account's marker is loaded as absent.
Result<std::optional<RemoteDatabaseConfig>> load_remote_database_config(const AppState& state);

// Stores the given secrets, then inserts the slug's row or updates it with the
// region, status and new markers; project details of an existing row stay.
Status save_remote_database_config(const AppState& state, const RemoteConfigInput& input,
                                   std::int64_t status,
                                   const std::optional<RemoteDatabaseConfig>& existing);

// Every row gets the status and error; only the current row gets the new
// `updated_at`, so which row is current never changes by a status update.
Status set_remote_config_status(const AppState& state, std::int64_t status,
                                const std::optional<std::string>& last_error);

}  // namespace mendrel::remote
