/*
 * Covers reading a JSON text of replacement addresses into a RemoteEndpoints value, and the
 * process-wide endpoints that such a value replaces. The first two tests look only at what
 * read_endpoints_file returns, for accepted and for refused texts. The last one goes through
 * endpoints::replace, which later project_origin calls see, so it sets the defaults before it
 * starts and again before it ends.
 */
#include "test_seams/endpoints_file.h"

#include <gtest/gtest.h>

namespace mendrel::test_seams {
namespace {

TEST(EndpointsFile, AbsentKeysKeepTheConstants) {
  auto read = read_endpoints_file(R"({"githubApiOrigin": "http://127.0.0.1:4000/",
                                      "databasePorts": {"direct": 6000}, "waitMs": 10,
                                      "allowLoopback": true})");
  ASSERT_TRUE(read) << read.error();
  // The trailing slash of the input is dropped, so a path can be appended to the origin.
  EXPECT_EQ(read->github_api_origin, "http://127.0.0.1:4000");
  EXPECT_EQ(read->github_web_origin, "https://github.com");
  EXPECT_EQ(read->management_api_origin, "https://api.supabase.com");
  EXPECT_EQ(read->database_ports.direct, 6000);
  // Ports merge one by one: naming only "direct" leaves the pooler's port alone.
  EXPECT_EQ(read->database_ports.transaction_pooler, 6543);
  EXPECT_EQ(read->wait_ms, 10u);
  EXPECT_TRUE(read->allow_loopback);
  EXPECT_FALSE(read->project_origin);
}

TEST(EndpointsFile, RefusesWhatIsNotALoopbackStandIn) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"managementApiOrigin": "https://api.example.com"})",
       "managementApiOrigin must be an http(s) origin on a loopback address."},
      {R"({"projectOrigin": "http://127.0.0.1:5/rest"})",
       "projectOrigin must be an http(s) origin on a loopback address."},
      {R"({"githubWebOrigin": "ftp://127.0.0.1/"})",
       "githubWebOrigin must be an http(s) origin on a loopback address."},
      {R"({"githubApiOrigin": "http://user:pw@localhost/"})",
       "githubApiOrigin must be an http(s) origin on a loopback address."},
      {R"({"databaseHostAddress": "10.0.0.1"})", "databaseHostAddress must be a loopback address."},
      {R"({"waitMs": -1})", nullptr},
      {R"({"waitMs": 1, "waitMs": 2})", nullptr},
      {"[", nullptr},
  };
  for (const auto& c : cases) {
    auto read = read_endpoints_file(c.text);
    ASSERT_FALSE(read) << c.text;
    // A null error stands for a text that must be refused with wording left open: a negative wait,
    // a repeated key and cut-off JSON.
    if (c.error) {
      EXPECT_EQ(read.error(), c.error) << c.text;
    }
  }
}

TEST(Endpoints, ProjectOriginFollowsTheRefUnlessReplaced) {
  endpoints::replace({});
  EXPECT_EQ(endpoints::project_origin("abc"), "https://abc.supabase.co");
  endpoints::RemoteEndpoints replaced;
  replaced.project_origin = "http://127.0.0.1:9";
  endpoints::replace(replaced);
  EXPECT_EQ(endpoints::project_origin("abc"), "http://127.0.0.1:9");
  endpoints::replace({});
}

}  // namespace
}  // namespace mendrel::test_seams
