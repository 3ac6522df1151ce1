// Binding a GitHub account through the OAuth device flow (RFC 8628): start asks
// for a device code and opens GitHub's verification page; complete polls the
// token endpoint until the user approved, checks the token and stores the binding.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "database/database.h"

namespace mendrel::github {

struct GitHubBindingSession {
  std::string client_id;
  std::string device_code;
  std::int64_t expires_at = 0;  // Unix milliseconds
  std::int64_t interval = 5;    // seconds, above 0
};

// The pending bindings by session id; they end with the process.
struct GitHubBindingState {
  std::mutex mutex;
  std::map<std::string, GitHubBindingSession> sessions;
};

// {expiresAt, interval, scope: "repo", sessionId, userCode, verificationUri}.
Result<nlohmann::json> github_start_binding(GitHubBindingState& bindings);

// Polls until the session's code is approved or expires; answers the binding status.
// Holds its thread for as long as the code lives.
Result<nlohmann::json> github_complete_binding(const AppState& state, GitHubBindingState& bindings,
                                               const std::string& session_id);

// Opens GitHub's device verification page, and nothing else.
Status github_open_verification_url(const std::string& url);

// The wait before the next token request: the interval, at least a second, ending
// no later than the expiry.
std::int64_t poll_wait_millis(std::int64_t interval_seconds, std::int64_t now,
                              std::int64_t expires_at);

}  // namespace mendrel::github
