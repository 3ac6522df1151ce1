// The four mirror tables in the hosted project's PostgreSQL database, created over
// the first of five connection targets that accepts: the project's own host, then
// the region's session and transaction poolers. TLS is always verified, host name
// included; the script only creates what is missing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/result.h"

namespace mendrel::remote {

struct SchemaConnectionTarget {
  std::string host;
  std::string label;
  std::string user;
  std::uint16_t port = 0;
};

// "{label} {host}:{port} as {user}".
std::string describe_connection_target(const SchemaConnectionTarget& target);

// Direct, two session poolers, two transaction poolers, in that order.
std::vector<SchemaConnectionTarget> schema_connection_targets(const std::string& ref,
                                                              const std::string& region,
                                                              const std::string& database_host);

std::string schema_auth_failure_error(const std::vector<SchemaConnectionTarget>& refused);

// How one target's attempt failed: libpq's text, and whether the login failed or the
// script did (then also whether the connection dropped under it).
struct SchemaAttemptFailure {
  std::string text;
  bool at_login = true;
  bool connection_lost = false;
};

// Connects to the target, runs the schema script and closes the connection.
std::expected<void, SchemaAttemptFailure> run_schema_script(const SchemaConnectionTarget& target,
                                                            const std::string& password);

// The host of the target that accepted the script, after up to 24 sweeps.
Result<std::string> initialize_remote_schema(const std::string& ref, const std::string& region,
                                             const std::string& database_host,
                                             const std::string& password);

}  // namespace mendrel::remote
