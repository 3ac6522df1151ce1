/*
 * Answers who is bound to GitHub, from two settings rows and the token in the credential store.
 * The status takes the account from its stored row but the scopes from a live GET /user, so the
 * account shown survives a network failure while the scopes come back empty. The credential store
 * is asked for the token, or told to delete it, only when the token row holds the marker. Nothing
 * here writes a binding: fetch_github_user returns a record of the shape that stored_account later
 * accepts.
 */
#include "github/account.h"

#include <algorithm>
#include <cctype>

#include "base/endpoints.h"
#include "base/paths.h"
#include "github/attempts.h"
#include "github/records.h"
#include "github/rest.h"
#include "platform/credential_store.h"
#include "settings/settings_store.h"

namespace mendrel::github {
namespace {

using Json = nlohmann::json;

Attempted<GitHubUser> fetch_github_user_once(const std::string& token) {
  http::Request request("GET", endpoints::current().github_api_origin + "/user");
  request.headers = github_rest_headers(token);
  request.max_body_bytes = http::kJsonReplyMaxBytes;
  http::keep_to_origin(request);
  auto reply = http::send(request);
  if (!reply) return failed_attempt(reply.error());
  auto scopes = parse_scopes(reply->header("x-oauth-scopes").value_or(""));
  auto user = http::decode_json<GitHubUserResponse>(*reply);
  if (!user) return failed_attempt(user.error());
  if (reply->status < 200 || reply->status > 299) {
    return failed_attempt(
        "GitHub user validation failed with " + status_with_reason(reply->status) + ".",
        reply->status);
  }
  // Id and login are indispensable; a missing avatar becomes "", a missing name null, and a
  // missing profile address the web origin plus "/" and the login.
  if (!user->id || !user->login || user->login->empty()) {
    return failed_attempt("Unable to validate the authorized GitHub account.");
  }
  auto now = now_millis();
  if (!now) return failed_attempt(now.error());
  const std::string profile =
      user->html_url.value_or(endpoints::current().github_web_origin + "/" + *user->login);
  return GitHubUser{std::move(scopes),
                    Json{{"avatarUrl", user->avatar_url.value_or("")},
                         {"connectedAt", *now},
                         {"id", *user->id},
                         {"login", *user->login},
                         {"name", user->name ? Json(*user->name) : Json(nullptr)},
                         {"profileUrl", profile}}};
}

// nlohmann::json counts unsigned values as integers too, so 9223372036854775808, one past
// INT64_MAX, needs its own test to be refused.
bool is_i64(const Json& value) {
  return value.is_number_integer() &&
         (!value.is_number_unsigned() ||
          value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX));
}

// The stored record when it has the account's shape, copied key by key; else null.
Json stored_account(const Json& row) {
  if (!row.is_object()) return nullptr;
  auto has = [&](const char* key, bool (*fits)(const Json&)) {
    auto found = row.find(key);
    return found != row.end() && fits(*found);
  };
  auto is_string = [](const Json& value) { return value.is_string(); };
  if (!has("id", is_i64) || !has("login", is_string) || !has("avatarUrl", is_string) ||
      !has("profileUrl", is_string) || !has("connectedAt", is_i64)) {
    return nullptr;
  }
  // The name alone is optional: absent or not a string, it becomes null and the record still
  // counts.
  const auto name = row.find("name");
  return Json{{"avatarUrl", row["avatarUrl"]},
              {"connectedAt", row["connectedAt"]},
              {"id", row["id"]},
              {"login", row["login"]},
              {"name", name != row.end() && name->is_string() ? *name : Json(nullptr)},
              {"profileUrl", row["profileUrl"]}};
}

Json binding_status(Json account, const std::vector<std::string>& scopes) {
  // Taken before account is moved into the result below.
  const bool connected = !account.is_null();
  // An exact match: "public_repo" does not count. With an account and no scopes, as after a failed
  // check, the status asks for a rebind.
  const bool has_repo = std::ranges::find(scopes, "repo") != scopes.end();
  return Json{{"account", std::move(account)},
              {"configured", github_client_id().has_value()},
              {"connected", connected},
              {"hasVersionManagementScope", has_repo},
              {"requiresRebindForVersionManagement", connected && !has_repo},
              {"scopes", scopes}};
}

}  // namespace

std::vector<std::string> parse_scopes(std::string_view header) {
  const bool printable = std::ranges::all_of(header, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
  std::vector<std::string> scopes;
  if (!printable) return scopes;
  // The bound lets start equal the size, so an empty last piece is visited and dropped, and comma
  // + 1 then ends the loop. "repo, gist," gives "repo" and "gist".
  for (std::size_t start = 0; start <= header.size();) {
    std::size_t comma = header.find(',', start);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view piece = header.substr(start, comma - start);
    const auto first = piece.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      piece = piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
      scopes.emplace_back(piece);
    }
    start = comma + 1;
  }
  return scopes;
}

Attempted<GitHubUser> fetch_github_user(const std::string& token) {
  return with_attempts([&] { return fetch_github_user_once(token); });
}

std::optional<std::string> read_github_token(const AppState& state) {
  auto marker = settings::read_setting(state, kTokenSetting);
  if (!marker || !*marker || **marker != kTokenMarker) return std::nullopt;
  auto token = platform::read_credential(std::string(kTokenAccount));
  if (!token) return std::nullopt;
  return *token;
}

Result<Json> github_get_status(const AppState& state) {
  auto row = settings::read_setting(state, kAccountSetting);
  if (!row) return fail(row.error());
  Json account = nullptr;
  if (*row) {
    auto parsed = json::parse(**row);
    // Text that is not JSON fails the call, whereas JSON of another shape makes stored_account
    // return null and reads as not connected.
    if (!parsed) return fail(parsed.error());
    account = stored_account(*parsed);
  }
  std::vector<std::string> scopes;
  if (auto token = read_github_token(state)) {
    // The account fetched along with the scopes is discarded, and the stored row is not refreshed.
    if (auto user = fetch_github_user(*token)) scopes = std::move(user->scopes);
  }
  return binding_status(std::move(account), scopes);
}

Result<Json> github_unbind(const AppState& state) {
  if (auto marker = settings::read_setting(state, kTokenSetting)) {
    if (*marker && **marker == kTokenMarker) {
      // A refusal returns with both rows still in place, so the marker keeps leading to the token
      // and unbinding can be tried again.
      if (auto deleted = platform::delete_credential(std::string(kTokenAccount)); !deleted) {
        return fail("Secure credential storage is unavailable: " + deleted.error());
      }
    }
    (void)settings::delete_setting(state, kTokenSetting);
  }
  if (auto deleted = settings::delete_setting(state, kAccountSetting); !deleted) {
    return fail(deleted.error());
  }
  return binding_status(nullptr, {});
}

bool is_github_login(std::string_view login) {
  if (login.empty() || login.size() > 39 || login.front() == '-' || login.back() == '-') {
    return false;
  }
  for (std::size_t i = 0; i < login.size(); ++i) {
    const auto c = static_cast<unsigned char>(login[i]);
    if (c == '-') {
      // login[i - 1] exists, since a leading hyphen was refused above. "a-b" passes, "a--b" does
      // not.
      if (login[i - 1] == '-') return false;
    } else if (!std::isalnum(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace mendrel::github
