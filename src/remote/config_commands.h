// The configuration commands: read and save the hosted project's configuration
// (never answering a secret), list the regions, and test the provisioned project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "remote/config_store.h"

namespace mendrel::remote {

using json::Json;

// The string under `key`, trimmed; empty when absent, not a string, or the mask
// "********" the settings page shows for a saved secret.
std::string read_secret_input(const Json& config, std::string_view key);

// Organization slug (letters, digits, "-", not starting with "-") and region
// (lower-case letters, digits, "-"; "us-east-1" when absent), both trimmed.
Result<RemoteConfigInput> parse_remote_config_input(const Json& config);

// The fifteen-key `RemoteConfig`; without a row, the defaults.
Json remote_config_to_json(const std::optional<RemoteDatabaseConfig>& config);

// The data API answers the key and has the mirror tables.
Status probe_supabase_rest(const std::string& project_url, const std::string& secret_key);

Result<Json> settings_get_remote_config(const AppState& state);
Result<Json> settings_save_remote_config(const AppState& state, const Json& config);
Json remote_list_available_regions();
Result<Json> remote_test_connection(const AppState& state);

}  // namespace mendrel::remote
