// Creating or finding again the hosted project "mendrel", waiting for it, having
// its schema created, fetching its keys and storing its details.
#pragma once

#include <optional>
#include <string>

#include "base/json_record.h"
#include "remote/config_commands.h"
#include "remote/config_store.h"
#include "remote/reply_records.h"

namespace mendrel::remote {

using json::Json;

struct SupabaseProjectKeys {
  std::string publishable_key;
  std::optional<std::string> secret_key;
};

// `base` with every key of `extra` set; `base` unchanged unless both are objects.
Json merge_json_object(Json base, const Json& extra);

// A ref names hosts, paths and a database user: only lower-case letters and digits.
bool is_valid_project_ref(const std::optional<std::string>& ref);

Result<SupabaseProjectKeys> fetch_supabase_api_keys(const std::string& token,
                                                    const std::string& ref);

Status store_remote_project_details(const AppState& state, const SupabaseProjectResponse& project,
                                    const std::string& organization_slug, const std::string& region,
                                    const std::string& database_host,
                                    const std::string& publishable_key,
                                    const std::optional<std::string>& secret_key);

struct ProvisionedProject {
  RemoteConfig config;
  bool reused_existing_project = false;

  static constexpr auto json_fields() {
    using R = ProvisionedProject;
    return json::record("ProvisionedProject", json::required("config", &R::config),
                        json::required("reusedExistingProject", &R::reused_existing_project));
  }
};

Result<ProvisionedProject> provision_remote_project(const AppState& state,
                                                    const RemoteConfigInput& input,
                                                    const std::string& token,
                                                    const std::string& password);

Result<ProvisionedProject> remote_create_mendrel_project(const AppState& state,
                                                         const RemoteConfigInput& input);

}  // namespace mendrel::remote
