/*
 * Keeps secrets in the platform's credential store and passes markers around in their place.
 * store_secret turns a secret into a marker, and load_secret goes back through marker_account to
 * the secret.
 */
#include "settings/secrets.h"

#include "platform/credential_store.h"

namespace mendrel::settings {
namespace {

constexpr std::string_view kMarkerPrefix = "keyring:";

}  // namespace

std::string secret_marker(std::string_view account) {
  return std::string(kMarkerPrefix) + std::string(account);
}

std::optional<std::string> marker_account(std::string_view stored) {
  if (!stored.starts_with(kMarkerPrefix)) return std::nullopt;
  // A bare "keyring:" gives an empty account, not nothing; settings_get_ai_config checks for that
  // case.
  return std::string(stored.substr(kMarkerPrefix.size()));
}

Result<std::string> store_secret(const std::string& account, const std::string& secret) {
  // The write comes first so that no marker is answered for a secret that was refused.
  if (auto written = platform::write_credential(account, secret); !written) {
    return fail("Secure credential storage is unavailable: " + written.error());
  }
  return secret_marker(account);
}

std::optional<std::string> load_secret(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto account = marker_account(*stored);
  if (!account) return std::nullopt;
  auto secret = platform::read_credential(*account);
  if (!secret) return std::nullopt;
  return *secret;
}

}  // namespace mendrel::settings
