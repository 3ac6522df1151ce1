#include "github/attempts.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/dotenv.h"

namespace mendrel::github {

std::optional<std::string> github_client_id() {
  return read_env_or_dotenv(kClientIdVariable);
}

bool is_transient_network_error(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr std::array<std::string_view, 7> kFragments = {
      "net::err_", "connection", "timed out", "timeout", "network", "dns", "failed to lookup"};
  return std::ranges::any_of(kFragments, [&](std::string_view fragment) {
    return lower.find(fragment) != std::string::npos;
  });
}

}  // namespace mendrel::github
