// Secrets referred to by a row: the row holds only the marker "keyring:{account}",
// the secret lives in the credential store under that account.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mendrel::settings {

// "keyring:{account}".
std::string secret_marker(std::string_view account);

// The account a stored value refers to: the text after "keyring:", or nothing
// when the value does not begin with exactly that prefix.
std::optional<std::string> marker_account(std::string_view stored);

// Stores the secret and answers its marker, or
// "Secure credential storage is unavailable: {e}".
Result<std::string> store_secret(const std::string& account, const std::string& secret);

// The secret a marker refers to; nothing for a value that is no marker, a
// missing entry or an unreachable store.
std::optional<std::string> load_secret(const std::optional<std::string>& stored);

}  // namespace mendrel::settings
