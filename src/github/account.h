// The bound account: the token check against GitHub, the stored token, the
// binding status and unbinding. The token lives only in the credential store
// (service "mendrel", account "github.token"); the row "github.token" holds its
// marker and "github.account" the account record.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "github/attempts.h"

namespace mendrel::github {

inline constexpr std::string_view kTokenAccount = "github.token";
inline constexpr std::string_view kTokenMarker = "keyring:github.token";
inline constexpr std::string_view kTokenSetting = "github.token";
inline constexpr std::string_view kAccountSetting = "github.account";

struct GitHubUser {
  std::vector<std::string> scopes;  // as granted, in GitHub's order
  nlohmann::json account;           // {avatarUrl, connectedAt, id, login, name, profileUrl}
};

// The scopes of an "x-oauth-scopes" value: pieces between commas, trimmed, empty
// ones dropped; none when the value holds a byte other than tab or visible ASCII.
std::vector<std::string> parse_scopes(std::string_view header);

// GET /user with the token, under the attempt rule.
Attempted<GitHubUser> fetch_github_user(const std::string& token);

// The token behind the marker "keyring:github.token"; any other row value, and
// every failure, is none.
std::optional<std::string> read_github_token(const AppState& state);

// {account, configured, connected, hasVersionManagementScope,
// requiresRebindForVersionManagement, scopes}; a stored token is checked against GitHub.
Result<nlohmann::json> github_get_status(const AppState& state);

// Deletes the token and both rows; answers the unbound status. A store that
// refuses to delete the token answers "Secure credential storage is unavailable: {e}".
Result<nlohmann::json> github_unbind(const AppState& state);

// GitHub's rule for a login: letters, digits and single hyphens between them, at most 39.
bool is_github_login(std::string_view login);

}  // namespace mendrel::github
