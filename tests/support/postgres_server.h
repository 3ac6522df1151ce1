// A PostgreSQL 15 server for a test suite (tests/remote/postgres_server.sh): TLS
// with a test CA, SCRAM passwords, the roles "postgres" and "postgres.{ref}".
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace mendrel::testing {

class PostgresServer {
 public:
  PostgresServer(std::string password, std::string ref)
      : password_(std::move(password)), ref_(std::move(ref)) {
    const std::string command = script() + " start " + dir_.path().string() + " '" + password_ +
                                "' " + ref_ + " >" + (dir_.path() / "start.log").string() + " 2>&1";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream(dir_.path() / "port") >> port_;
  }
  ~PostgresServer() { std::system((script() + " stop " + dir_.path().string()).c_str()); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  const std::string& password() const { return password_; }
  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
  std::string ca_key_file() const { return (dir_.path() / "ca.key").string(); }
  // The host name its certificate carries for the project's own database.
  std::string direct_host() const { return "db." + ref_ + ".supabase.test"; }
  static constexpr const char* kPoolerDomain = "pooler.supabase.test";

 private:
  static std::string script() {
    return "bash " + std::string(std::getenv("MENDREL_SOURCE_DIR")) +
           "/tests/remote/postgres_server.sh";
  }
  TempDir dir_;
  std::string password_;
  std::string ref_;
  int port_ = 0;
};

}  // namespace mendrel::testing
