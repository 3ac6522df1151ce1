// Schema initialisation against PostgreSQL 15 over verified TLS, and against small
// fake peers for the failures a real server here does not give.
#include "remote/schema.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "base/endpoints.h"
#include "support/error_of.h"
#include "support/postgres_server.h"
#include "support/stand_in_process.h"

namespace mendrel::remote {
namespace {

// The project reference becomes part of the pooler login, "postgres." followed by this text, while
// the direct host logs in as plain "postgres".
constexpr const char* kRef = "abcdefghijklmnopqrst";
// The space and the backslash would need quoting inside a libpq connection string, so code that
// pastes the password into one without escaping cannot log in.
constexpr const char* kPassword = "pg-secret pass\\word";
// Nothing is expected to listen on port 1, so a connection to it is refused at once instead of
// timing out.
constexpr std::uint16_t kClosedPort = 1;

// One server serves the whole suite, but the endpoint settings are global and tests change them.
// SetUp therefore points all three ports back at the real server before each test.
class RemoteSchema : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new testing::PostgresServer(kPassword, kRef); }
  static void TearDownTestSuite() {
    delete server_;
    // The settings outlive the fixture, so they go back to their defaults. Later suites would
    // otherwise dial a server that has stopped.
    endpoints::replace({});
  }
  void SetUp() override {
    ASSERT_TRUE(server_->running()) << "PostgreSQL 15 did not start";
    use_ports(port(), port(), port());
  }

  static std::uint16_t port() { return static_cast<std::uint16_t>(server_->port()); }

  // Each kind of target has its own port, so a test can break one kind and leave the others
  // working. The address sends the connections to loopback while the host names stay what the
  // certificate is checked against. The wait of 1 ms keeps the repeated sweeps short.
  static void use_ports(std::uint16_t direct, std::uint16_t session, std::uint16_t transaction) {
    endpoints::RemoteEndpoints endpoints;
    endpoints.pooler_domain = testing::PostgresServer::kPoolerDomain;
    endpoints.database_ports = {direct, session, transaction};
    endpoints.database_host_address = "127.0.0.1";
    endpoints.database_ca_file = server_->ca_file();
    endpoints.wait_ms = 1;
    endpoints::replace(endpoints);
  }

  static std::string direct_host() { return server_->direct_host(); }
  // The region is fixed here, so it matches only callers that pass "us-east-1". With n = 0 the
  // name starts "aws-0-us-east-1.".
  static std::string pooler_host(int n) {
    return "aws-" + std::to_string(n) + "-us-east-1." + testing::PostgresServer::kPoolerDomain;
  }

  // Every column of the mirror tables: table, column, type, default, nullability.
  static std::string column_listing() {
    const std::string params =
        "host=127.0.0.1 dbname=postgres user=postgres sslmode=require port=" +
        std::to_string(server_->port());
    // The password travels as a keyword of its own, so its space and backslash need no escaping.
    const char* keywords[] = {"dbname", "password", nullptr};
    const char* values[] = {params.c_str(), kPassword, nullptr};
    // The final 1 makes libpq expand the connection string given as dbname. With 0 the entire
    // string would be taken for a database name.
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    // A null default must become '-', because joining a null makes the whole entry null and
    // string_agg drops nulls without a word. The ORDER BY inside each aggregate keeps the text the
    // same from run to run, which the rerun test compares. An entry reads
    // "mendrel_remote_assets.storage_path text - NO".
    PGresult* result = PQexec(
        connection,
        "SELECT string_agg(table_name || '.' || column_name || ' ' || data_type || ' ' || "
        "coalesce(column_default, '-') || ' ' || is_nullable, E'\\n' "
        "ORDER BY table_name, ordinal_position) FROM information_schema.columns "
        "WHERE table_name LIKE 'mendrel_remote_%' UNION ALL SELECT string_agg(indexname, ',' "
        "ORDER BY indexname) FROM pg_indexes WHERE indexname LIKE 'idx_mendrel_remote_%'");
    std::string listing;
    // A failed query has no tuples, so it gives an empty listing and the searches in the test
    // fail. The values belong to the result and are copied before PQclear frees them.
    for (int row = 0; row < PQntuples(result); ++row) {
      listing += std::string(PQgetvalue(result, row, 0)) + "\n";
    }
    PQclear(result);
    PQfinish(connection);
    return listing;
  }

  static testing::PostgresServer* server_;
};
testing::PostgresServer* RemoteSchema::server_ = nullptr;

TEST_F(RemoteSchema, TheDirectHostTakesTheScriptAndARerunChangesNothing) {
  auto host = initialize_remote_schema(kRef, "us-east-1", direct_host(), kPassword);
  ASSERT_TRUE(host.has_value()) << host.error();
  // The value returned on success is the host that took the script, which is how the tests see
  // where a run ended.
  EXPECT_EQ(*host, direct_host());
  const std::string first = column_listing();
  EXPECT_NE(first.find("mendrel_remote_assets.storage_path text - NO"), std::string::npos) << first;
  EXPECT_NE(first.find("mendrel_remote_documents.content text ''::text NO"), std::string::npos);
  EXPECT_NE(first.find("mendrel_remote_workspaces.source_type integer 2 NO"), std::string::npos);
  EXPECT_NE(first.find("mendrel_remote_document_provenance.sync_version bigint 0 NO"),
            std::string::npos);
  EXPECT_NE(first.find("idx_mendrel_remote_assets_document_id,idx_mendrel_remote_document_"
                       "provenance_document_id,idx_mendrel_remote_documents_parent_id,idx_mendrel_"
                       "remote_documents_workspace_id"),
            std::string::npos)
      << first;

  // The second run meets tables and indexes that already exist. It has to succeed and leave
  // columns, defaults and index names as they were.
  ASSERT_TRUE(initialize_remote_schema(kRef, "us-east-1", direct_host(), kPassword).has_value());
  EXPECT_EQ(column_listing(), first);
}

TEST_F(RemoteSchema, ARefusedDirectTargetFallsThroughToTheFirstSessionPooler) {
  // The direct port alone is closed, so the first target that can accept is session pooler 0.
  use_ports(kClosedPort, port(), port());
  auto host = initialize_remote_schema(kRef, "us-east-1", direct_host(), kPassword);
  ASSERT_TRUE(host.has_value()) << host.error();
  EXPECT_EQ(*host, pooler_host(0));
}

TEST_F(RemoteSchema, APasswordRefusedByEveryTargetEndsAfterOneSweep) {
  auto refused = initialize_remote_schema(kRef, "us-east-1", direct_host(), "wrong");
  const std::string port_text = std::to_string(port());
  // The message lists the targets in the order they are tried: direct, session poolers 0 and 1,
  // then transaction poolers 0 and 1. A refused password moves on to the next target, but the
  // sweep is not repeated as it is for unreachable ones.
  EXPECT_EQ(testing::error_of(refused),
            "Supabase database schema initialization failed: database password authentication "
            "failed for all tried connection targets (direct " +
                direct_host() + ":" + port_text + " as postgres; session-pooler " + pooler_host(0) +
                ":" + port_text + " as postgres." + kRef + "; session-pooler " + pooler_host(1) +
                ":" + port_text + " as postgres." + kRef + "; transaction-pooler " +
                pooler_host(0) + ":" + port_text + " as postgres." + kRef +
                "; transaction-pooler " + pooler_host(1) + ":" + port_text + " as postgres." +
                kRef +
                "). Confirm the password in Supabase Project Settings > Database, then re-enter "
                "it in Mendrel.");
}

TEST_F(RemoteSchema, ACertificateForAnotherNameIsRefusedAtOnce) {
  // The connection still reaches the loopback server, so only the name check can fail. The message
  // names the direct target alone, which shows that no pooler was tried after it.
  auto refused = initialize_remote_schema(kRef, "us-east-1", "db.elsewhere.test", kPassword);
  const std::string prefix =
      "Supabase database schema initialization failed at direct "
      "db.elsewhere.test:" +
      std::to_string(port()) + " as postgres: ";
  ASSERT_TRUE(testing::error_of(refused).starts_with(prefix)) << testing::error_of(refused);
  EXPECT_NE(refused.error().find("does not match host name \"db.elsewhere.test\""),
            std::string::npos)
      << refused.error();
}

TEST_F(RemoteSchema, UnreachableTargetsAreTriedTwentyFourTimes) {
  use_ports(kClosedPort, kClosedPort, kClosedPort);
  auto late = initialize_remote_schema(kRef, "us-east-1", direct_host(), kPassword);
  // A refused connection counts as passing, so the sweeps go on until the tries run out. The
  // closing message differs from that of a failure that stops at once, and it still carries
  // libpq's reason.
  ASSERT_TRUE(testing::error_of(late).starts_with(
      "Supabase database did not accept schema initialization in time: "))
      << testing::error_of(late);
  EXPECT_NE(late.error().find("Connection refused"), std::string::npos) << late.error();

  // A NUL byte cannot reach libpq whole: nothing is sent, and it is no passing failure.
  use_ports(port(), port(), port());
  // The NUL is appended as a std::string of length 1, since a literal would end at it. The ports
  // accept connections again, so the error can come only from the check on the password.
  auto cut = initialize_remote_schema(kRef, "us-east-1", direct_host(),
                                      std::string(kPassword) + std::string(1, '\0') + "x");
  EXPECT_EQ(testing::error_of(cut),
            "Supabase database schema initialization failed at direct " + direct_host() + ":" +
                std::to_string(port()) +
                " as postgres: the database password contains a NUL character");
}

// A login's failure passes or stops by libpq's text; the script's passes only when
// the connection dropped under it.
TEST_F(RemoteSchema, FakePeersPassOrStopByTheirFailure) {
  struct Case {
    std::string mode;
    std::string error_part;  // empty: the first session pooler accepts
  };
  // An empty error part marks a failure that passes on to the next target. The other modes must
  // stop at the direct target and report this text.
  const Case cases[] = {
      {"starting-up", ""},
      {"tenant-not-found", ""},
      {"tenant-other", "tenant/user postgres.x is suspended"},
      {"no-tls", "server does not support SSL, but SSL was required"},
      {"script-lost", ""},
      {"script-refused", "ERROR:  permission denied for schema public"},
  };
  for (const auto& test : cases) {
    testing::StandInProcess peer(
        "remote/postgres_fake_peer.py",
        {server_->ca_file(), server_->ca_key_file(), test.mode, direct_host()});
    ASSERT_TRUE(peer.running()) << test.mode;
    // The peer stands on the direct port alone and both pooler ports lead to the real server. A
    // failure that passes therefore ends in success at session pooler 0.
    use_ports(static_cast<std::uint16_t>(peer.port()), port(), port());
    auto host = initialize_remote_schema(kRef, "us-east-1", direct_host(), kPassword);
    if (test.error_part.empty()) {
      // On an unexpected failure the error text takes the place of the host, so the mismatch
      // prints the reason and no missing value is read.
      EXPECT_EQ(host ? *host : host.error(), pooler_host(0)) << test.mode;
      continue;
    }
    const std::string prefix = "Supabase database schema initialization failed at direct " +
                               direct_host() + ":" + std::to_string(peer.port()) + " as postgres: ";
    EXPECT_TRUE(testing::error_of(host).starts_with(prefix)) << testing::error_of(host);
    EXPECT_NE(testing::error_of(host).find(test.error_part), std::string::npos)
        << testing::error_of(host);
  }
}

}  // namespace
}  // namespace mendrel::remote
