// The outside services' fixed addresses. They are constants of the released program;
// only the test-seam program (and native tests) replace them, with loopback stand-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mendrel::endpoints {

struct DatabasePorts {
  std::uint16_t direct = 5432;
  std::uint16_t session_pooler = 5432;
  std::uint16_t transaction_pooler = 6543;
};

struct RemoteEndpoints {
  std::string management_api_origin = "https://api.supabase.com";
  // The domain after a project's ref in its origin: "https://{ref}.{project_domain}".
  std::string project_domain = "supabase.co";
  // When set, the one origin stored for every project, whatever its ref.
  std::optional<std::string> project_origin;
  // Follows "aws-0-{region}." and "aws-1-{region}." in the pooler hosts.
  std::string pooler_domain = "pooler.supabase.com";
  DatabasePorts database_ports;
  // When set, database connections go to this address; certificates are still
  // checked against the target's host name.
  std::optional<std::string> database_host_address;
  // The roots of trust for the database's TLS certificate.
  std::string database_ca_file = "/etc/ssl/certs/ca-certificates.crt";
  // The waits between provisioning polls and connection attempts.
  std::uint32_t wait_ms = 5000;
  std::string github_api_origin = "https://api.github.com";
  std::string github_web_origin = "https://github.com";
  // Plain http to a loopback address, for the updater's and the web tools' stand-ins.
  bool allow_loopback = false;
};

// Whether a URL's serialised host is this machine: "localhost", "[::1]" or 127.0.0.0/8.
bool is_loopback_host(std::string_view host);

// The endpoints in force: the constants above unless replaced.
const RemoteEndpoints& current();

// Replaces the endpoints for the rest of the process. Called once before the program
// starts its threads (the test-seam program), or by native tests.
void replace(RemoteEndpoints endpoints);

// The https origin stored for a project: "https://{ref}.{project domain}", or the
// replacing origin.
std::string project_origin(std::string_view ref);

}  // namespace mendrel::endpoints
