// A hosted project on this machine: PostgreSQL 15 with the mirror tables made by the
// schema initialisation, and tests/remote/project_stand_in.py answering the data and
// Storage APIs over those tables on 127.0.0.1.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/endpoints.h"
#include "base/http_client.h"
#include "remote/rest_client.h"
#include "remote/schema.h"
#include "tests/support/postgres_server.h"
#include "tests/support/stand_in_process.h"
#include "tests/support/temp_dir.h"

namespace mendrel::testing {

class RemoteProject {
 public:
  static constexpr const char* kRef = "syncpassprojectrefab";
  static constexpr const char* kPassword = "sync-db-pass-7c1e";
  static constexpr const char* kSecretKey = "sb_secret_sync_3f9a02";

  // The server and its tables; one per test suite, as it takes seconds to start.
  class Database {
   public:
    Database() : server_(kPassword, kRef) {
      if (!server_.running()) return;
      endpoints::RemoteEndpoints endpoints;
      endpoints.pooler_domain = PostgresServer::kPoolerDomain;
      const auto port = static_cast<std::uint16_t>(server_.port());
      endpoints.database_ports = {port, port, port};
      endpoints.database_host_address = "127.0.0.1";
      endpoints.database_ca_file = server_.ca_file();
      endpoints.wait_ms = 1;
      endpoints::replace(endpoints);
      initialized_ =
          remote::initialize_remote_schema(kRef, "us-east-1", server_.direct_host(), kPassword)
              .has_value();
    }
    bool ready() const { return initialized_; }
    int port() const { return server_.port(); }

   private:
    PostgresServer server_;
    bool initialized_ = false;
  };

  // A fresh stand-in with empty tables and an empty storage folder.
  explicit RemoteProject(const Database& database)
      : database_(database),
        stand_in_("remote/project_stand_in.py", {std::to_string(database.port()), kPassword,
                                                 kSecretKey, storage_.path().string()}) {
    rows(
        "TRUNCATE mendrel_remote_workspaces, mendrel_remote_documents, mendrel_remote_assets, "
        "mendrel_remote_document_provenance");
  }

  bool running() const { return database_.ready() && stand_in_.running(); }
  std::string origin() const { return stand_in_.url(""); }
  remote::RemoteSyncContext context() const { return {origin(), kSecretKey}; }
  const std::filesystem::path& storage() const { return storage_.path(); }

  // The rows of a query, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& query) const {
    const std::string params =
        "host=127.0.0.1 dbname=postgres user=postgres sslmode=require port=" +
        std::to_string(database_.port());
    const char* keywords[] = {"dbname", "password", nullptr};
    const char* values[] = {params.c_str(), kPassword, nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    PGresult* result = PQexec(connection, query.c_str());
    std::vector<std::vector<std::string>> table;
    for (int row = 0; row < PQntuples(result); ++row) {
      std::vector<std::string> columns;
      for (int column = 0; column < PQnfields(result); ++column) {
        columns.push_back(PQgetisnull(result, row, column) ? "NULL"
                                                           : PQgetvalue(result, row, column));
      }
      table.push_back(std::move(columns));
    }
    PQclear(result);
    PQfinish(connection);
    return table;
  }
  // The one value of a query, or "" when it has no row.
  std::string value(const std::string& query) const {
    const auto table = rows(query);
    return table.empty() ? std::string() : table[0][0];
  }

  json::Json requests() const { return control("GET", "/__requests"); }
  // Requests whose method matches and whose path starts with `prefix` wait for release().
  void hold(const std::string& method, const std::string& prefix) const {
    control("POST", "/__hold", {{"method", method}, {"prefix", prefix}});
  }
  bool wait_until_held(std::chrono::seconds limit = std::chrono::seconds(30)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (control("GET", "/__held").get<int>() > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void release() const { control("POST", "/__release"); }
  // The next matching request answers `status` with `body`.
  void fail_next(const std::string& method, const std::string& prefix, int status,
                 json::Json body) const {
    control("POST", "/__fail",
            {{"method", method}, {"prefix", prefix}, {"status", status}, {"body", body}});
  }

 private:
  json::Json control(const std::string& method, const std::string& path,
                     const json::Json& body = nullptr) const {
    http::Request request(method, stand_in_.url(path));
    if (!body.is_null()) request.set_json_body(body);
    auto reply = http::send(request);
    if (!reply || reply->body.empty()) return nullptr;
    return json::parse(reply->body).value_or(nullptr);
  }

  const Database& database_;
  TempDir storage_;
  StandInProcess stand_in_;
};

}  // namespace mendrel::testing
