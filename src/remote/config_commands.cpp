/*
 * Turns the settings page's loose JSON into checked input, saves it through the configuration
 * store, and answers a view that says whether secrets are saved without holding them. Saving and
 * testing both end by loading the current row again, so the page gets what is stored and not what
 * was sent. The connection test takes the project address and secret key from that row, probes the
 * REST service, and moves the status to initialized only after an answer. A store or probe failure
 * is passed on as its text.
 */
#include "remote/config_commands.h"

#include <array>

#include "base/text.h"
#include "remote/rest_client.h"
#include "settings/secrets.h"

namespace mendrel::remote {
namespace {

constexpr std::string_view kSecretMask = "********";

struct Region {
  std::string_view code;
  std::string_view name;
};
// The count in the type has to follow the entries: a larger count would leave regions with empty
// code and name at the end of the list.
constexpr std::array<Region, 17> kRegions{{
    {"us-east-1", "East US (North Virginia)"},
    {"us-east-2", "East US (Ohio)"},
    {"us-west-1", "West US (North California)"},
    {"us-west-2", "West US (Oregon)"},
    {"ca-central-1", "Canada (Central)"},
    {"eu-west-1", "West EU (Ireland)"},
    {"eu-west-2", "West Europe (London)"},
    {"eu-west-3", "West EU (Paris)"},
    {"eu-central-1", "Central EU (Frankfurt)"},
    {"eu-central-2", "Central Europe (Zurich)"},
    {"eu-north-1", "North EU (Stockholm)"},
    {"ap-south-1", "South Asia (Mumbai)"},
    {"ap-southeast-1", "Southeast Asia (Singapore)"},
    {"ap-southeast-2", "Oceania (Sydney)"},
    {"ap-northeast-1", "Northeast Asia (Tokyo)"},
    {"ap-northeast-2", "Northeast Asia (Seoul)"},
    {"sa-east-1", "South America (Sao Paulo)"},
}};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Checked with plain ASCII ranges, so the locale has no say. "my-org1" passes; "-org", "my_org"
// and an empty slug fail.
bool is_valid_slug(std::string_view slug) {
  return !slug.empty() && is_ascii_alnum(slug.front()) &&
         std::all_of(slug.begin(), slug.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '-'; });
}

// Checks the form of the code only, not its presence in kRegions: "me-south-1" passes although it
// is not listed, while "US-East-1" fails for its capitals.
bool is_valid_region(std::string_view region) {
  return !region.empty() && std::all_of(region.begin(), region.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The string under `key`, or the fallback when it is absent or no string.
std::string string_member(const Json& config, std::string_view key, std::string fallback) {
  // A config that is no object, such as an array or null, gives the fallback for whichever key is
  // asked.
  if (!config.is_object()) return fallback;
  const auto value = config.find(key);
  if (value == config.end() || !value->is_string()) return fallback;
  return value->get<std::string>();
}

// The string under `key`, trimmed; empty when absent, not a string, or the mask.
std::string read_secret_input(const Json& config, std::string_view key) {
  std::string value = text::trim_whitespace(string_member(config, key, ""));
  // The page sends the mask back when the user left a saved secret alone. Turning it into an empty
  // string makes the save keep the stored marker instead of storing eight asterisks as the secret.
  return value == kSecretMask ? std::string() : value;
}

// Text of nothing but whitespace counts as absent.
bool holds_text(const std::optional<std::string>& value) {
  return value && !text::trim_whitespace(*value).empty();
}

const char* status_name(std::int64_t status) {
  switch (status) {
    case kStatusConfigured:
      return "configured";
    case kStatusCreating:
      return "creating";
    case kStatusWaiting:
      return "waiting";
    case kStatusInitialized:
      return "initialized";
    case kStatusFailed:
      return "failed";
    // Code 0 and any code outside the enum land here. For a stored 9 the view says "notConfigured"
    // while its status_code still shows 9.
    default:
      return "notConfigured";
  }
}

}  // namespace

Status read_page_value(const Json& config, RemoteConfigInput& out) {
  out.personal_access_token = read_secret_input(config, "personalAccessToken");
  out.organization_slug = text::trim_whitespace(string_member(config, "organizationSlug", ""));
  // The default stands in only for a missing or non-string member. A region sent as "" stays
  // empty, and check_remote_config_input then refuses it.
  out.region = text::trim_whitespace(string_member(config, "region", kDefaultRegion));
  out.database_password = read_secret_input(config, "databasePassword");
  return {};
}

// Expects text already trimmed by read_page_value: a slug with a space at either end fails here.
// Secrets are not checked, as an empty one can mean "keep the saved one".
Status check_remote_config_input(const RemoteConfigInput& input) {
  if (!is_valid_slug(input.organization_slug)) {
    return fail("Supabase organization slug is required.");
  }
  if (!is_valid_region(input.region)) return fail("Supabase region must be a valid region code.");
  return {};
}

RemoteConfig remote_config_view(const std::optional<RemoteDatabaseConfig>& config) {
  RemoteConfig view;
  // With no row the view keeps its member defaults: status "notConfigured", the default region and
  // nothing saved.
  if (!config) return view;
  view.database_host = config->database_host.value_or("");
  view.database_password_saved = holds_text(config->encrypted_db_password);
  view.initialized_at = config->initialized_at;
  view.last_error = config->last_error.value_or("");
  view.organization_slug = config->organization_slug;
  view.pat_saved = holds_text(config->encrypted_pat);
  view.project_name = config->project_name;
  view.project_ref = config->project_ref.value_or("");
  view.project_url = config->project_url.value_or("");
  view.publishable_key_saved = config->publishable_key && !config->publishable_key->empty();
  view.region = config->region;
  view.secret_key_saved = holds_text(config->encrypted_secret_key);
  view.status = status_name(config->status);
  view.status_code = config->status;
  view.updated_at = config->updated_at;
  return view;
}

// Asks for the id of one row at most and drops the answer; only whether the select succeeded
// counts.
Status probe_supabase_rest(const std::string& project_url, const std::string& secret_key) {
  auto answered = supabase_rest_select({project_url, secret_key}, "mendrel_remote_workspaces",
                                       "select=id&limit=1");
  if (!answered) return fail(answered.error());
  return {};
}

Result<RemoteConfig> settings_get_remote_config(const AppState& state) {
  auto config = load_remote_database_config(state);
  if (!config) return fail(config.error());
  // The result holds an optional: a failed load was returned above, while a load that found no row
  // gives the default view.
  return remote_config_view(*config);
}

Result<RemoteConfig> settings_save_remote_config(const AppState& state,
                                                 const RemoteConfigInput& input) {
  if (auto checked = check_remote_config_input(input); !checked) return fail(checked.error());
  auto current = load_remote_database_config(state);
  if (!current) return fail(current.error());
  // The loader has already dropped a marker that belongs to another account, so such a value does
  // not count as a saved token and the user must enter one.
  const bool token_saved = *current && holds_text((*current)->encrypted_pat);
  if (input.personal_access_token.empty() && !token_saved) {
    return fail("Supabase personal access token is required.");
  }
  // Saving puts the status back to configured, even for a project that was initialized. The
  // current row is passed along so that its markers carry over when the input leaves a secret
  // empty, also to a row for a new slug.
  if (auto saved = save_remote_database_config(state, input, kStatusConfigured, *current); !saved) {
    return fail(saved.error());
  }
  return settings_get_remote_config(state);
}

Json remote_list_available_regions() {
  Json regions = Json::array();
  for (const auto& region : kRegions) {
    // For "us-east-1" the label becomes "East US (North Virginia) - us-east-1", and recommended is
    // true because the code equals kDefaultRegion.
    regions.push_back({{"code", region.code},
                       {"label", std::string(region.name) + " - " + std::string(region.code)},
                       {"name", region.name},
                       {"provider", "AWS"},
                       {"recommended", region.code == kDefaultRegion},
                       {"status", ""},
                       {"type", "specific"}});
  }
  return regions;
}

Result<Json> remote_test_connection(const AppState& state) {
  auto config = load_remote_database_config(state);
  if (!config) return fail(config.error());
  // A saved configuration can still lack a project URL, so having a row is not enough to test.
  if (!*config || !(*config)->project_url) {
    return fail("Remote Supabase project is not configured.");
  }
  auto secret_key = settings::load_secret((*config)->encrypted_secret_key);
  if (!secret_key) return fail("Supabase secret key is not available for connection testing.");
  // When the probe fails, the stored status and last error stay as they were.
  if (auto probed = probe_supabase_rest(*(*config)->project_url, *secret_key); !probed) {
    return fail(probed.error());
  }
  // Passing no error also clears the last_error of an earlier failure.
  if (auto marked = set_remote_config_status(state, kStatusInitialized, std::nullopt); !marked) {
    return fail(marked.error());
  }
  return settings_get_remote_config(state);
}

}  // namespace mendrel::remote
