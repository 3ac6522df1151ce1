// The configuration commands: read and save the hosted project's configuration
// (never answering a secret), list the regions, and test the provisioned project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "remote/config_store.h"

namespace mendrel::remote {

using json::Json;

inline constexpr const char* kDefaultRegion = "us-east-1";

// The form's members are read loosely: each text trimmed, one that is absent or no
// string empty ("us-east-1" for the region), a secret given as the mask "********"
// the settings page shows for a saved one empty. Then the organization slug
// (letters, digits, "-", not starting with "-") and the region (lower-case letters,
// digits, "-") are checked.
Status check_remote_config_input(const RemoteConfigInput& input);

// The configuration as the settings page shows it: whether each secret is saved,
// never the secret.
struct RemoteConfig {
  std::string database_host;
  bool database_password_saved = false;
  std::optional<std::int64_t> initialized_at;
  std::string last_error;
  std::string organization_slug;
  bool pat_saved = false;
  std::string project_name = kProjectName;
  std::string project_ref;
  std::string project_url;
  bool publishable_key_saved = false;
  std::string region = kDefaultRegion;
  bool secret_key_saved = false;
  std::string status = "notConfigured";
  std::int64_t status_code = kStatusNotConfigured;
  std::optional<std::int64_t> updated_at;

  static constexpr auto json_fields() {
    using R = RemoteConfig;
    return json::record(
        "RemoteConfig", json::required("databaseHost", &R::database_host),
        json::required("databasePasswordSaved", &R::database_password_saved),
        json::nullable("initializedAt", &R::initialized_at),
        json::required("lastError", &R::last_error),
        json::required("organizationSlug", &R::organization_slug),
        json::required("patSaved", &R::pat_saved), json::required("projectName", &R::project_name),
        json::required("projectRef", &R::project_ref),
        json::required("projectUrl", &R::project_url),
        json::required("publishableKeySaved", &R::publishable_key_saved),
        json::required("region", &R::region),
        json::required("secretKeySaved", &R::secret_key_saved),
        json::required("status", &R::status), json::required("statusCode", &R::status_code),
        json::nullable("updatedAt", &R::updated_at));
  }
};

// Without a row, the defaults.
RemoteConfig remote_config_view(const std::optional<RemoteDatabaseConfig>& config);

// The data API answers the key and has the mirror tables.
Status probe_supabase_rest(const std::string& project_url, const std::string& secret_key);

Result<RemoteConfig> settings_get_remote_config(const AppState& state);
Result<RemoteConfig> settings_save_remote_config(const AppState& state,
                                                 const RemoteConfigInput& input);
Json remote_list_available_regions();
Result<Json> remote_test_connection(const AppState& state);

}  // namespace mendrel::remote
