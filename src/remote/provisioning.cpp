/*
 * Takes a Supabase organization from a slug and a token to a working project whose details are
 * stored locally. The entry point settles the credentials, saves the configuration as being
 * created, runs the provisioning steps and records a failure if one occurs. Those steps run in a
 * fixed order, since each needs the one before: find or create the project, wait for it, set up
 * the schema, fetch the keys, probe the REST service, store the result. A project left by a failed
 * run is found by name next time and reused. Progress is kept in the stored configuration's
 * status.
 */
#include "remote/provisioning.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>

#include "base/endpoints.h"
#include "base/text.h"
#include "base/worker_stop.h"
#include "remote/config_commands.h"
#include "remote/management_client.h"
#include "remote/schema.h"
#include "settings/secrets.h"

namespace mendrel::remote {
namespace {

// Bounds both polling loops. With a `wait_ms` of 5000, say, 24 polls pause for 120 seconds in
// total, besides the time of the requests.
constexpr int kMaxPolls = 24;
constexpr std::string_view kPublishablePrefix = "sb_publishable_";
constexpr std::string_view kSecretPrefix = "sb_secret_";
constexpr const char* kNoRefText = "Supabase did not return a project ref.";
// Both forms of the creation request found nothing to create the project in.
constexpr const char* kCreationRefusedText =
    "Supabase could not create the Mendrel project. Check that the organization slug is "
    "correct and that the selected region is available for new projects.";

// The result is dropped: the loops end by their poll count or a reply, not by this call.
void wait_between_polls() {
  (void)base::pause_unless_stopped(std::chrono::milliseconds(endpoints::current().wait_ms));
}

std::string fail_text(const SupabaseManagementError& error) {
  return error.message;
}

// The first key whose value has the prefix, else the first with a value whose
// name and description match the pattern.
std::optional<std::string> choose_key(const std::vector<SupabaseApiKeyResponse>& keys,
                                      std::string_view prefix, const RE2& pattern) {
  // The prefix pass covers the whole list first: with an `anon` key in front of an
  // `sb_publishable_` one, the second is chosen.
  for (const auto& key : keys) {
    if (key.api_key && key.api_key->starts_with(prefix)) return key.api_key;
  }
  for (const auto& key : keys) {
    // An entry without a value is skipped even if its name matches, as there would be nothing to
    // return.
    if (!key.api_key) continue;
    const std::string described = key.name.value_or("") + " " + key.description.value_or("");
    if (RE2::PartialMatch(described, pattern)) return key.api_key;
  }
  return std::nullopt;
}

// The projects of the organization, or of the token when the organization's
// list is not there; a reply that is no list and has no "projects" is empty.
Result<std::vector<SupabaseProjectResponse>> list_projects(const std::string& token,
                                                           const std::string& slug_segment,
                                                           bool& from_all_projects) {
  auto reply = supabase_management_request<Json>(
      token, "GET", "/v1/organizations/" + slug_segment + "/projects", std::nullopt);
  // Only a 404 leads to the wider list. The flag tells the caller that projects of other
  // organizations may be among the results.
  from_all_projects = !reply && reply.error().status == 404;
  if (from_all_projects) {
    reply = supabase_management_request<Json>(token, "GET", "/v1/projects", std::nullopt);
  }
  if (!reply) return fail(fail_text(reply.error()));
  // Starts as an empty array, so an unexpected reply shape reads as no projects instead of
  // failing.
  Json list = Json::array();
  if (reply->is_array()) {
    list = std::move(*reply);
  } else if (reply->is_object() && reply->contains("projects")) {
    list = (*reply)["projects"];
  }
  return json::read_value<std::vector<SupabaseProjectResponse>>(list);
}

// Tries the `region_selection` form first and the plain `region` form second. `body` is copied
// into each merge, so the second request carries nothing of the first.
Result<SupabaseProjectResponse> create_project(const std::string& token,
                                               const RemoteConfigInput& input,
                                               const std::string& password) {
  const Json body = {{"db_pass", password},
                     {"name", kProjectName},
                     {"organization_slug", input.organization_slug}};
  const Json first = merge_json_object(
      body, {{"region_selection", {{"code", input.region}, {"type", "specific"}}}});
  auto created =
      supabase_management_request<SupabaseProjectResponse>(token, "POST", "/v1/projects", first);
  if (created) return std::move(*created);
  const auto status = created.error().status;
  // Only these statuses lead to a second POST. After a network failure (0) or an unreadable 2xx
  // reply the project may already exist, and another POST could create a duplicate.
  if (status != 400 && status != 404 && status != 422) return fail(fail_text(created.error()));
  created = supabase_management_request<SupabaseProjectResponse>(
      token, "POST", "/v1/projects", merge_json_object(body, {{"region", input.region}}));
  if (!created && created.error().status == 404) return fail(kCreationRefusedText);
  if (!created) return fail(fail_text(created.error()));
  return std::move(*created);
}

bool is_active(const SupabaseProjectResponse& project) {
  // The host is part of being ready: the provisioning dereferences `database->host` of the
  // returned project without another check.
  if (!project.status || !project.database || !project.database->host) return false;
  // Comparing the first six characters accepts `ACTIVE_HEALTHY`, while `INACTIVE` is cut to
  // `INACTI` and refused.
  std::string status = project.status->substr(0, 6);
  std::transform(status.begin(), status.end(), status.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return status == "ACTIVE";
}

// Asks first and pauses afterwards, so a reused project that is already active costs no wait.
Result<SupabaseProjectResponse> wait_until_active(const std::string& token,
                                                  const std::string& ref) {
  const std::string path = "/v1/projects/" + management_path_segment(ref);
  for (int poll = 0; poll < kMaxPolls; ++poll) {
    auto project =
        supabase_management_request<SupabaseProjectResponse>(token, "GET", path, std::nullopt);
    if (project && is_active(*project)) return std::move(*project);
    // A 404 counts as not there yet and is polled again; other failures end the wait at once.
    if (!project && project.error().status != 404) return fail(fail_text(project.error()));
    wait_between_polls();
  }
  return fail("Supabase project was created but did not become ready in time.");
}

}  // namespace

// A shallow merge in which `extra` wins: {"a":1} with {"a":2,"b":3} gives {"a":2,"b":3}. If either
// side is no object, `base` comes back unchanged.
Json merge_json_object(Json base, const Json& extra) {
  if (!base.is_object() || !extra.is_object()) return base;
  for (const auto& [key, value] : extra.items()) base[key] = value;
  return base;
}

// The ref becomes part of the project's origin, so a dot or slash would change the address:
// `abc123` passes; `abc.1`, an empty text and a missing ref do not.
bool is_valid_project_ref(const std::optional<std::string>& ref) {
  return ref && !ref->empty() && std::all_of(ref->begin(), ref->end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

Result<SupabaseProjectKeys> fetch_supabase_api_keys(const std::string& token,
                                                    const std::string& ref) {
  const std::string path = "/v1/projects/" + management_path_segment(ref) + "/api-keys?reveal=true";
  std::optional<std::vector<SupabaseApiKeyResponse>> keys;
  // An empty list also ends the loop, as it is a successful reply; the missing publishable key is
  // then reported below.
  for (int poll = 0; poll < kMaxPolls && !keys; ++poll) {
    auto reply = supabase_management_request<std::vector<SupabaseApiKeyResponse>>(
        token, "GET", path, std::nullopt);
    if (reply) {
      // A failure with a 2xx status comes from parsing the body, so asking again is not tried.
      keys = std::move(*reply);
    } else if (reply.error().status >= 200 && reply.error().status <= 299) {
      // The reader's text may quote the reply, which holds key values.
      return fail("Supabase Management API GET " + path + " failed (" +
                  std::to_string(reply.error().status) + "): the reply could not be read.");
    } else if (reply.error().status == 404) {
      wait_between_polls();
    } else {
      return fail(fail_text(reply.error()));
    }
  }
  if (!keys) return fail("Supabase API keys were not available in time.");
  // Matched anywhere in name and description without regard to case, and compiled once for later
  // calls.
  static const RE2 publishable("(?i)publishable|anon");
  static const RE2 secret("(?i)secret|service_role");
  auto publishable_key = choose_key(*keys, kPublishablePrefix, publishable);
  if (!publishable_key) return fail("Supabase did not return a publishable or anon API key.");
  // The secret key may be absent; only the publishable one is required.
  return SupabaseProjectKeys{*publishable_key, choose_key(*keys, kSecretPrefix, secret)};
}

Status store_remote_project_details(const AppState& state, const SupabaseProjectResponse& project,
                                    const std::string& organization_slug, const std::string& region,
                                    const std::string& database_host,
                                    const std::string& publishable_key,
                                    const std::optional<std::string>& secret_key) {
  // Checked before the secret is stored, so a bad ref leaves both the secret store and the
  // database unchanged.
  if (!is_valid_project_ref(project.ref)) return fail(kNoRefText);
  const std::string project_url = endpoints::project_origin(*project.ref);
  // What `store_secret` returns goes into the database instead of the key itself. It stays null
  // when the project gave no key.
  std::optional<std::string> marker;
  if (secret_key && !text::trim_whitespace(*secret_key).empty()) {
    auto stored = settings::store_secret(kSecretKeyAccount, *secret_key);
    if (!stored) return fail(stored.error());
    marker = *stored;
  }
  auto write = open_for_write(state);
  if (!write) return fail(write.error());
  // A null marker makes COALESCE keep the stored secret. The row is found by organization and
  // region, and this statement inserts nothing, so the configuration has to be saved beforehand.
  auto statement = db::Statement::prepare(
      write->connection,
      "UPDATE remote_database_configs SET project_ref = ?1, project_url = ?2, "
      "database_host = ?3, publishable_key = ?4, "
      "encrypted_secret_key = COALESCE(?5, encrypted_secret_key), status = 4, "
      "last_error = NULL, initialized_at = ?6, updated_at = ?6 "
      "WHERE provider = 1 AND organization_slug = ?7 AND project_name = 'mendrel' "
      "AND region = ?8");
  if (!statement) return fail(statement.error());
  statement->bind(1, *project.ref)
      .bind(2, project_url)
      .bind(3, database_host)
      .bind(4, publishable_key)
      .bind(5, marker)
      .bind(6, write->now)
      .bind(7, organization_slug)
      .bind(8, region);
  return statement->run();
}

Result<ProvisionedProject> provision_remote_project(const AppState& state,
                                                    const RemoteConfigInput& input,
                                                    const std::string& token,
                                                    const std::string& password) {
  const std::string& slug = input.organization_slug;
  const std::string slug_segment = management_path_segment(slug);
  // Asked first so that a wrong slug gets its own message before a project is looked for or
  // created.
  auto organization = supabase_management_request<Json>(
      token, "GET", "/v1/organizations/" + slug_segment, std::nullopt);
  if (!organization) {
    if (organization.error().status == 404) {
      return fail("Supabase organization slug \"" + slug +
                  "\" was not found. Use the organization slug from the Supabase dashboard URL, "
                  "not the display name.");
    }
    return fail(fail_text(organization.error()));
  }

  bool from_all_projects = false;
  auto projects = list_projects(token, slug_segment, from_all_projects);
  if (!projects) return fail(projects.error());
  // The token's whole list can hold another organization's "mendrel".
  const auto reusable = std::find_if(projects->begin(), projects->end(), [&](const auto& project) {
    // From the organization's own list a project without a slug is accepted; from the token's
    // whole list the slug must be present and equal.
    return project.name == kProjectName &&
           (from_all_projects ? project.organization_slug == slug
                              : !project.organization_slug || *project.organization_slug == slug);
  });
  // Kept for the result, which tells the caller whether an existing project was taken.
  const bool reused = reusable != projects->end();
  SupabaseProjectResponse project;
  if (reused) {
    project = *reusable;
  } else {
    auto created = create_project(token, input, password);
    if (!created) return fail(created.error());
    project = std::move(*created);
  }

  // Set for reused projects as well, since they go through the same wait.
  if (auto waiting = set_remote_config_status(state, kStatusWaiting, std::nullopt); !waiting) {
    return fail(waiting.error());
  }
  if (!is_valid_project_ref(project.ref)) return fail(kNoRefText);
  auto active = wait_until_active(token, *project.ref);
  if (!active) return fail(active.error());
  // The ref is checked again because it now comes from a later reply, and the origin and the
  // stored row are built from this one.
  if (!is_valid_project_ref(active->ref)) return fail(kNoRefText);
  const std::string ref = *active->ref;

  // The host returned by the schema step is what gets stored, not the one from the project's
  // reply.
  auto database_host =
      initialize_remote_schema(ref, input.region, *active->database->host, password);
  if (!database_host) return fail(database_host.error());
  auto keys = fetch_supabase_api_keys(token, ref);
  if (!keys) return fail(keys.error());
  // The details are stored only after the REST service has answered, so a failed probe does not
  // mark the configuration as initialized.
  if (auto probed =
          probe_supabase_rest(endpoints::project_origin(ref), keys->secret_key.value_or(""));
      !probed) {
    return fail(probed.error());
  }
  if (auto stored = store_remote_project_details(state, *active, slug, input.region, *database_host,
                                                 keys->publishable_key, keys->secret_key);
      !stored) {
    return fail(stored.error());
  }
  auto config = settings_get_remote_config(state);
  if (!config) return fail(config.error());
  return ProvisionedProject{std::move(*config), reused};
}

Result<ProvisionedProject> remote_create_mendrel_project(const AppState& state,
                                                         const RemoteConfigInput& input) {
  if (auto checked = check_remote_config_input(input); !checked) return fail(checked.error());
  auto current = load_remote_database_config(state);
  if (!current) return fail(current.error());
  // Loads a saved secret by member pointer, so token and password share one lookup; without a
  // stored configuration it gives none.
  const auto stored = [&](auto field) -> std::optional<std::string> {
    return *current ? settings::load_secret((**current).*field) : std::nullopt;
  };
  std::string token = input.personal_access_token;
  // A value typed in wins over the stored one, and the stored one is used only if the input is
  // empty.
  if (token.empty()) token = stored(&RemoteDatabaseConfig::encrypted_pat).value_or("");
  if (token.empty()) return fail("Supabase personal access token is required.");
  std::string password = input.database_password;
  if (password.empty())
    password = stored(&RemoteDatabaseConfig::encrypted_db_password).value_or("");
  if (password.empty()) return fail("Supabase database password is required.");

  // The copy has the effective credentials filled in, so a field left empty in the input is not
  // saved as empty.
  RemoteConfigInput saved = input;
  saved.personal_access_token = token;
  saved.database_password = password;
  // Saved before the first request: the later status changes and the final UPDATE work on this
  // row.
  if (auto creating = save_remote_database_config(state, saved, kStatusCreating, *current);
      !creating) {
    return fail(creating.error());
  }
  auto result = provision_remote_project(state, input, token, password);
  // A failure is also written to the configuration. An error in that write is ignored, so the
  // caller gets the original cause.
  if (result) return result;
  (void)set_remote_config_status(state, kStatusFailed, result.error());
  return fail(result.error());
}

}  // namespace mendrel::remote
