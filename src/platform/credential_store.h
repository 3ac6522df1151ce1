// The system's credential store (the Secret Service through libsecret): one
// secret per account under the service "mendrel". Errors carry the store's own
// description; no call ever writes a secret anywhere else. A call that gets no
// answer in time (a locked keyring whose unlock prompt stays open) fails and
// changes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace mendrel::platform {

class WorkerSet;

// Store calls run from then on in `workers`, which keeps a call its caller stopped
// waiting for until it ends, and ends it at exit with the other workers.
void run_credential_calls_in(std::weak_ptr<WorkerSet> workers);

// Reaches the store and opens a session with it, reading and writing nothing.
Status check_credential_store();

// Creates or replaces the secret of `account`.
Status write_credential(const std::string& account, const std::string& secret);

// The secret of `account`, or nothing when the store has no entry for it.
Result<std::optional<std::string>> read_credential(const std::string& account);

// Removes the entry of `account`; an absent entry is no error.
Status delete_credential(const std::string& account);

}  // namespace mendrel::platform
