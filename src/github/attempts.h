// Where the OAuth client id comes from, and which failed requests are tried again.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/http_client.h"
#include "base/worker_stop.h"

namespace mendrel::github {

inline constexpr std::string_view kClientIdVariable = "MENDREL_GITHUB_CLIENT_ID";

// The trimmed value of MENDREL_GITHUB_CLIENT_ID in the environment, else in the
// working folder's ".env"; none when blank everywhere. Never compiled in.
std::optional<std::string> github_client_id();

// A failed attempt: its text, and whether it is worth another one (the network
// failed it, or GitHub answered that the request or a gateway timed out or that the
// network wants a login: 408, 504, 511).
struct AttemptFailure {
  std::string text;
  bool transient = false;
};
template <class T>
using Attempted = std::expected<T, AttemptFailure>;

// A failure that another attempt would not mend.
std::unexpected<AttemptFailure> failed_attempt(std::string text);
// A request that got no whole reply: transient when the network failed it.
std::unexpected<AttemptFailure> failed_attempt(const http::Error& error);
// A reply of an unsuccessful status, told by `text`.
std::unexpected<AttemptFailure> failed_attempt(std::string text, int status);

// Runs up to three attempts: a transient failure of the first or second is tried
// again after 900 ms times its number; any other failure, and the third, is the result.
template <class Attempt>
auto with_attempts(Attempt attempt) -> decltype(attempt()) {
  for (int number = 1;; ++number) {
    auto result = attempt();
    if (result || number == 3 || !result.error().transient) return result;
    (void)base::pause_unless_stopped(std::chrono::milliseconds(900 * number));
  }
}

}  // namespace mendrel::github
