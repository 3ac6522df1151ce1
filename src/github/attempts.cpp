/*
 * Builds the failures that with_attempts reads: the text is for the caller, the transient flag
 * decides on another attempt.
 */
#include "github/attempts.h"

#include "base/dotenv.h"

namespace mendrel::github {

std::optional<std::string> github_client_id() {
  return read_env_or_dotenv(kClientIdVariable);
}

std::unexpected<AttemptFailure> failed_attempt(std::string text) {
  return std::unexpected(AttemptFailure{std::move(text), false});
}

std::unexpected<AttemptFailure> failed_attempt(const http::Error& error) {
  return std::unexpected(AttemptFailure{error.text, error.network});
}

std::unexpected<AttemptFailure> failed_attempt(std::string text, int status) {
  // Other statuses, 429, 500 and 503 among them, are final on the attempt that meets them.
  const bool transient = status == 408 || status == 504 || status == 511;
  return std::unexpected(AttemptFailure{std::move(text), transient});
}

}  // namespace mendrel::github
