// Where the OAuth client id comes from, and which failed requests are tried again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.h"

namespace mendrel::github {

inline constexpr std::string_view kClientIdVariable = "MENDREL_GITHUB_CLIENT_ID";

// The trimmed value of MENDREL_GITHUB_CLIENT_ID in the environment, else in the
// working folder's ".env"; none when blank everywhere. Never compiled in.
std::optional<std::string> github_client_id();

// Whether a failure text is worth another attempt: it names a connection,
// time-out, network or name-resolution failure, whatever its letter case.
bool is_transient_network_error(std::string_view text);

// Runs up to three attempts: a transient failure of the first or second is tried
// again after 900 ms times its number; any other failure, and the third, is the result.
template <class Attempt>
auto with_attempts(Attempt attempt) -> decltype(attempt()) {
  for (int number = 1;; ++number) {
    auto result = attempt();
    if (result || number == 3 || !is_transient_network_error(result.error())) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(900 * number));
  }
}

}  // namespace mendrel::github
