/*
 * Binds an account through GitHub's OAuth device flow, in two calls. github_start_binding obtains
 * a device code, registers a session under a new id and opens the page where the user types the
 * user code; github_complete_binding takes that id and polls until the user has agreed, then
 * checks the token, stores it with its two rows and answers the status. The calls share
 * GitHubBindingState, whose mutex is held only to look up, add or erase a session, never while
 * waiting or during a request. The polling loop outlasts transient failures until the session
 * expires.
 */
#include "github/binding.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/endpoints.h"
#include "base/paths.h"
#include "base/uuid.h"
#include "base/worker_stop.h"
#include "database/database.h"
#include "github/account.h"
#include "github/attempts.h"
#include "github/records.h"
#include "github/rest.h"
#include "platform/credential_store.h"
#include "platform/desktop.h"
#include "settings/settings_store.h"

namespace mendrel::github {
namespace {

using Json = nlohmann::json;

// Seconds between polls when GitHub names no interval or one that is not positive.
constexpr std::int64_t kDefaultInterval = 5;
constexpr std::int64_t kSlowDownStep = 5;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
    // was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

std::int64_t saturating_millis(std::int64_t seconds) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &product)) {
    return seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                       : std::numeric_limits<std::int64_t>::min();
  }
  return product;
}

std::string verification_page() {
  return endpoints::current().github_web_origin + "/login/device";
}

// GitHub's explanation: the description, else the error code, else the fixed text.
std::string reply_error(const std::optional<std::string>& description,
                        const std::optional<std::string>& error, std::string_view fixed) {
  if (description) return *description;
  if (error) return *error;
  return std::string(fixed);
}

// The description wins over the error code; when it is present but no string, the fixed sentence
// stays and the code is not consulted.
std::string failed_status_text(const Json& body, int status) {
  std::string message = "GitHub request failed.";
  if (body.is_object()) {
    if (auto description = body.find("error_description"); description != body.end()) {
      if (description->is_string()) message = description->get<std::string>();
    } else if (auto error = body.find("error"); error != body.end() && error->is_string()) {
      message = error->get<std::string>();
    }
  }
  return message + " GitHub status: " + status_with_reason(status) + ".";
}

// One form POST to GitHub's web host, read as R; tried under the attempt rule.
template <class R>
Attempted<R> post_oauth_form(const std::string& path, const url::QueryPairs& fields) {
  return with_attempts([&]() -> Attempted<R> {
    http::Request request("POST", endpoints::current().github_web_origin + path);
    request.headers = {{"Accept", "application/json"},
                       {"Content-Type", "application/x-www-form-urlencoded"},
                       {"User-Agent", "Mendrel"}};
    request.body = url::form_serialize(fields);
    request.max_body_bytes = http::kJsonReplyMaxBytes;
    http::keep_to_origin(request);
    auto reply = http::send(request);
    if (!reply) return failed_attempt(reply.error());
    // Read before the status is judged, because an unsuccessful reply can carry GitHub's
    // explanation in its body.
    auto body = json::parse(reply->text());
    if (!body) return failed_attempt("error decoding response body");
    if (reply->status < 200 || reply->status > 299) {
      return failed_attempt(failed_status_text(*body, reply->status), reply->status);
    }
    auto record = json::read_value<R>(*body);
    if (!record) return failed_attempt(std::move(record.error()));
    return std::move(*record);
  });
}

Result<GitHubBindingSession> registered_session(GitHubBindingState& bindings,
                                                const std::string& session_id) {
  std::lock_guard lock(bindings.mutex);
  auto found = bindings.sessions.find(session_id);
  if (found == bindings.sessions.end()) {
    return fail("GitHub binding session is no longer available.");
  }
  // A copy, so the polling can go on until the session expires without holding the lock.
  return found->second;
}

void forget_session(GitHubBindingState& bindings, const std::string& session_id) {
  std::lock_guard lock(bindings.mutex);
  bindings.sessions.erase(session_id);
}

// Token, marker row, account row: each failure leaves the session for another try.
Status store_binding(const AppState& state, const std::string& token, const Json& account) {
  // The marker is written after the token, so it never announces a credential whose storing
  // failed, and the account row comes last.
  if (auto stored = platform::write_credential(std::string(kTokenAccount), token); !stored) {
    return fail("Secure credential storage is unavailable: " + stored.error());
  }
  if (auto written = settings::write_setting(state, kTokenSetting, kTokenMarker); !written) {
    return written;
  }
  return settings::write_setting(state, kAccountSetting, json::write_compact(account));
}

// How a poll ends: with the final answer (session forgotten) or with an error that
// leaves the session registered.
struct PollEnd {
  Result<Json> answer;
  bool forget = true;
};

PollEnd poll_for_binding(const AppState& state, const GitHubBindingSession& session) {
  std::optional<std::string> token;
  // Transient failures do not end the polling; the latest is kept to explain an expiry.
  std::optional<std::string> network_error;
  std::int64_t interval = session.interval;
  for (;;) {
    auto now = now_millis();
    if (!now) return {fail(now.error()), false};
    // Tested at the head of every turn. Each continue below comes back through this test and the
    // pause, so a turn sends nothing before it has waited.
    if (*now >= session.expires_at) {
      if (network_error) {
        return {
            fail("GitHub authorization expired before Mendrel could confirm it. Last network "
                 "error: " +
                 *network_error)};
      }
      return {fail("GitHub authorization expired. Please start binding again.")};
    }
    (void)base::pause_unless_stopped(
        std::chrono::milliseconds(poll_wait_millis(interval, *now, session.expires_at)));
    // Once granted, the token is kept across turns: the device code is exchanged once, and later
    // turns repeat only the account check.
    if (!token) {
      auto reply = post_oauth_form<GitHubTokenResponse>(
          "/login/oauth/access_token",
          {{"client_id", session.client_id},
           {"device_code", session.device_code},
           {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
      if (!reply) {
        if (!reply.error().transient) return {fail(std::move(reply.error().text))};
        network_error = std::move(reply.error().text);
        continue;
      }
      if (reply->access_token) {
        token = std::move(reply->access_token);
        continue;
      }
      // GitHub answers with this or slow_down while the user has not finished; any other error,
      // such as access_denied, ends the binding.
      if (reply->error == "authorization_pending") continue;
      if (reply->error == "slow_down") {
        // From 5 seconds this goes to 10, or to 12 if the reply says 12; the longer interval holds
        // for the rest of the polling.
        interval = std::max(reply->interval.value_or(0), saturating_add(interval, kSlowDownStep));
        continue;
      }
      return {fail(reply_error(reply->error_description, reply->error,
                               reply->error.value_or("GitHub authorization failed.")))};
    }
    auto user = fetch_github_user(*token);
    if (!user) {
      if (!user.error().transient) return {fail(std::move(user.error().text))};
      network_error = std::move(user.error().text);
      continue;
    }
    if (auto stored = store_binding(state, *token, user->account); !stored) {
      return {fail(stored.error()), false};
    }
    return {github_get_status(state)};
  }
}

}  // namespace

std::int64_t poll_wait_millis(std::int64_t interval_seconds, std::int64_t now,
                              std::int64_t expires_at) {
  // An interval of 5 s with 3000 ms left waits 3000, not 5000; an interval of 0 is raised to 1000;
  // past the expiry the outer max gives 0.
  const std::int64_t wait = std::max<std::int64_t>(saturating_millis(interval_seconds), 1000);
  return std::max<std::int64_t>(0, std::min(wait, saturating_add(expires_at, -now)));
}

Result<Json> github_start_binding(GitHubBindingState& bindings) {
  auto client_id = github_client_id();
  if (!client_id) {
    return fail(std::string(kClientIdVariable) + " is required before binding a GitHub account.");
  }
  // Asked before GitHub is, so the user is not led through an authorization whose token could not
  // be kept.
  if (auto usable = platform::check_credential_store(); !usable) {
    return fail("Secure credential storage is unavailable: " + usable.error());
  }
  auto reply = post_oauth_form<GitHubDeviceCodeResponse>(
      "/login/device/code", {{"client_id", *client_id}, {"scope", "repo"}});
  if (!reply) return fail(std::move(reply.error().text));
  auto refused = [&](std::string_view fixed) {
    return fail(reply_error(reply->error_description, reply->error, fixed));
  };
  // A reply of status 2xx may still carry an error in place of the fields; refused then tells
  // GitHub's words and falls back on the fixed text.
  if (!reply->device_code) return refused("GitHub did not return a valid device code.");
  if (!reply->user_code) return refused("GitHub did not return a valid user code.");
  if (!reply->verification_uri) return refused("GitHub did not return a verification URL.");
  if (!reply->expires_in || *reply->expires_in <= 0) {
    return refused("GitHub did not return a valid expiration time.");
  }
  // Only GitHub's own page is opened: the reply cannot send the user elsewhere.
  if (*reply->verification_uri != verification_page()) {
    return fail("Only the GitHub device verification URL can be opened.");
  }
  const std::int64_t interval =
      reply->interval && *reply->interval > 0 ? *reply->interval : kDefaultInterval;
  auto now = now_millis();
  if (!now) return fail(now.error());
  // The expiry is an absolute time in milliseconds: an expires_in of 900 adds 900000 to now.
  // Saturation keeps a huge value from wrapping into the past.
  const GitHubBindingSession session{*client_id, *reply->device_code,
                                     saturating_add(*now, saturating_millis(*reply->expires_in)),
                                     interval};
  const std::string session_id = new_uuid();
  {
    std::lock_guard lock(bindings.mutex);
    bindings.sessions[session_id] = session;
  }
  if (auto opened = platform::open_uri(*reply->verification_uri); !opened) {
    return fail(opened.error());
  }
  // The device code stays in the session and is not handed out; the caller needs only the session
  // id and the code to show.
  return Json{{"expiresAt", session.expires_at},
              {"interval", session.interval},
              {"scope", "repo"},
              {"sessionId", session_id},
              {"userCode", *reply->user_code},
              {"verificationUri", *reply->verification_uri}};
}

Result<Json> github_complete_binding(const AppState& state, GitHubBindingState& bindings,
                                     const std::string& session_id) {
  auto session = registered_session(bindings, session_id);
  if (!session) return fail(session.error());
  auto end = poll_for_binding(state, *session);
  // Erased on success and on final refusals; kept when reading the clock or storing the binding
  // failed, so the same id can be passed again.
  if (end.forget) forget_session(bindings, session_id);
  return std::move(end.answer);
}

Status github_open_verification_url(const std::string& url) {
  // An exact comparison: even a trailing slash or an added query is refused.
  if (url != verification_page()) {
    return fail("Only the GitHub device verification URL can be opened.");
  }
  return platform::open_uri(url);
}

}  // namespace mendrel::github
