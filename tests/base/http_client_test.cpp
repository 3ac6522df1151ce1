#include "base/http_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/json_record.h"
#include "support/stand_in_process.h"
#include "support/temp_dir.h"

namespace mendrel::http {
namespace {

Request get(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(30),
            std::vector<Header> headers = {}) {
  Request request("GET", std::move(url));
  request.timeout = timeout;
  request.headers = std::move(headers);
  return request;
}

class HttpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      unsetenv(name);
    }
    // An HTTP server, a forwarding proxy and, given a certificate, the server over TLS,
    // in that order of ports. The certificate is self-signed, so no system store trusts it.
    folder_ = new testing::TempDir();
    const std::string cert = (folder_->path() / "cert.pem").string();
    const std::string key = (folder_->path() / "key.pem").string();
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
        " -out " + cert + " >/dev/null 2>&1";
    std::vector<std::string> args;
    if (std::system(make_cert.c_str()) == 0) args = {cert, key};
    stand_in_ = new testing::StandInProcess("base/http_stand_in.py", args);
  }
  static void TearDownTestSuite() {
    delete stand_in_;
    delete folder_;
  }
  void SetUp() override { ASSERT_TRUE(stand_in_->running()); }

  static json::Json echo_of(const Outcome<Response>& response) {
    EXPECT_TRUE(response.has_value()) << response.error().text;
    auto value = json::parse(response->body);
    EXPECT_TRUE(value.has_value()) << response->body;
    return *value;
  }
  static std::optional<std::string> echoed_header(const json::Json& echo, std::string_view name) {
    for (const auto& header : echo["headers"]) {
      if (header[0] == name) return header[1].get<std::string>();
    }
    return std::nullopt;
  }

  static inline testing::TempDir* folder_ = nullptr;
  static inline testing::StandInProcess* stand_in_ = nullptr;
};

TEST_F(HttpClient, SendsHeadersInOrderAndJsonOrFormBodies) {
  Request request("POST", stand_in_->url("/echo?x=1"));
  request.headers = {{"Accept", "application/json"},
                     {"Content-Type", "application/x-www-form-urlencoded"},
                     {"User-Agent", "Mendrel"}};
  request.body = url::form_serialize({{"client_id", "abc"}, {"scope", "repo user"}});
  auto response = send(request);
  auto echo = echo_of(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->header("content-type"), "application/json");
  EXPECT_EQ(response->url, stand_in_->url("/echo?x=1"));
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "client_id=abc&scope=repo+user");
  EXPECT_EQ(echo["headers"][1][0], "Accept");
  EXPECT_EQ(echo["headers"][3][0], "User-Agent");
  EXPECT_EQ(echoed_header(echo, "Content-Type"), "application/x-www-form-urlencoded");

  Request patch("PATCH", stand_in_->url("/echo"));
  patch.set_json_body({{"sha", "abc"}, {"force", false}});
  echo = echo_of(send(patch));
  EXPECT_EQ(echo["body"], R"({"force":false,"sha":"abc"})");
  EXPECT_EQ(echoed_header(echo, "Content-Type"), "application/json");

  echo = echo_of(send(get(stand_in_->url("/echo"))));
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_FALSE(echoed_header(echo, "User-Agent").has_value());
}

struct Echo {
  std::string method;

  static constexpr auto json_fields() {
    using R = Echo;
    return json::record("Echo", json::required("method", &R::method));
  }
};
TEST_F(HttpClient, StatusesAreAnswersNotErrors) {
  auto response = send(get(stand_in_->url("/status/503")));
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 503);
  EXPECT_EQ(response->text(), "status 503");
  EXPECT_EQ(decode_json<Echo>(*response).error(), "error decoding response body");
  EXPECT_EQ(decode_json<Echo>(*send(get(stand_in_->url("/echo"))))->method, "GET");
}

TEST_F(HttpClient, FollowsUpToTenRedirects) {
  auto ten = send(get(stand_in_->url("/redirect/10")));
  ASSERT_TRUE(ten.has_value()) << ten.error().text;
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->url, stand_in_->url("/echo"));

  auto eleven = send(get(stand_in_->url("/redirect/11")));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().kind, Error::Kind::redirect);
  EXPECT_EQ(eleven.error().text, "error following redirect for url (" + stand_in_->url("/echo") +
                                     "): too many redirects");
}

TEST_F(HttpClient, RedirectsChangeTheMethodAsBrowsersDo) {
  struct Case {
    int code;
    std::string method, body;
  };
  const Case cases[] = {
      {303, "GET", ""}, {302, "GET", ""}, {307, "POST", "a=1"}, {308, "POST", "a=1"}};
  for (const auto& test : cases) {
    Request request("POST",
                    stand_in_->url("/redirect-to?url=/echo&code=" + std::to_string(test.code)));
    request.body = "a=1";
    auto echo = echo_of(send(request));
    EXPECT_EQ(echo["method"], test.method) << test.code;
    EXPECT_EQ(echo["body"], test.body) << test.code;
  }
}

TEST_F(HttpClient, CredentialsStayWithTheirOrigin) {
  const std::vector<Header> headers = {
      {"Authorization", "Bearer secret"}, {"Cookie", "session=1"}, {"X-Kept", "yes"}};
  auto same = echo_of(
      send(get(stand_in_->url("/redirect-to?url=/echo"), std::chrono::seconds(30), headers)));
  EXPECT_EQ(echoed_header(same, "Authorization"), "Bearer secret");
  EXPECT_EQ(echoed_header(same, "Cookie"), "session=1");

  const std::string other_origin = url::form_encode(stand_in_->url("/echo", "localhost"));
  auto other = echo_of(send(
      get(stand_in_->url("/redirect-to?url=" + other_origin), std::chrono::seconds(30), headers)));
  EXPECT_FALSE(echoed_header(other, "Authorization").has_value());
  EXPECT_FALSE(echoed_header(other, "Cookie").has_value());
  EXPECT_EQ(echoed_header(other, "X-Kept"), "yes");
}

TEST_F(HttpClient, TimeOutsAreToldFromOtherFailures) {
  const std::string with_user = "http://user:hunter2@127.0.0.1:" +
                                stand_in_->url("").substr(std::string("http://127.0.0.1:").size());
  auto silent = send(get(with_user + "/slow-head", std::chrono::milliseconds(300)));
  ASSERT_FALSE(silent.has_value());
  EXPECT_TRUE(silent.error().timed_out);
  EXPECT_TRUE(silent.error().network);
  EXPECT_EQ(silent.error().text, "error sending request for url (" + stand_in_->url("/slow-head") +
                                     "): operation timed out (ETIMEDOUT)");

  const auto start = std::chrono::steady_clock::now();
  auto stalled = send(get(stand_in_->url("/stall"), std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_TRUE(stalled.error().timed_out);
  EXPECT_EQ(stalled.error().kind, Error::Kind::body);

  // A body that keeps coming, a byte at a time, is cut at its own time limit.
  Request trickle = get(stand_in_->url("/trickle"), std::chrono::seconds(2));
  trickle.timeout_covers_body = false;
  trickle.body_timeout = std::chrono::milliseconds(500);
  const auto trickle_start = std::chrono::steady_clock::now();
  auto trickled = send(trickle);
  EXPECT_LT(std::chrono::steady_clock::now() - trickle_start, std::chrono::seconds(3));
  ASSERT_FALSE(trickled.has_value());
  EXPECT_TRUE(trickled.error().timed_out);
  EXPECT_EQ(trickled.error().text, "request or response body error for url (" +
                                       stand_in_->url("/trickle") +
                                       "): operation timed out (ETIMEDOUT)");

  auto refused = send(get("http://127.0.0.1:1/"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().timed_out);
  EXPECT_TRUE(refused.error().network);
  EXPECT_EQ(refused.error().text,
            "error sending request for url (http://127.0.0.1:1/): error trying to connect: tcp "
            "connect error: Connection refused (ECONNREFUSED)");

  // Names under .invalid never resolve.
  auto unresolved = send(get("http://nowhere.invalid/", std::chrono::seconds(5)));
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_TRUE(unresolved.error().text.starts_with(
      "error sending request for url (http://nowhere.invalid/): error trying to connect: dns "
      "error: failed to lookup address information (ENOTFOUND): "))
      << unresolved.error().text;
  EXPECT_TRUE(unresolved.error().network);
}

TEST_F(HttpClient, RequestsThatCannotBeBuilt) {
  struct Case {
    Request request;
    std::string expected;
  };
  const Case cases[] = {
      {get("example.com/x"), "builder error: relative URL without a base"},
      {get("ftp://u:p@example.com/"),
       "builder error for url (ftp://example.com/): URL scheme is not allowed"},
      {get("http://example.com/", std::chrono::seconds(30), {{"X-A", "a\r\nX-B: b"}}),
       "builder error for url (http://example.com/): failed to parse header value"},
  };
  for (const auto& test : cases) {
    auto response = send(test.request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, Error::Kind::builder);
    EXPECT_FALSE(response.error().network);
    EXPECT_EQ(response.error().text, test.expected);
  }
}

TEST_F(HttpClient, AskedAboutEveryAddressRedirectsIncluded) {
  // Only the stand-in's own host "127.0.0.1": a redirect to "localhost" is refused.
  std::vector<std::string> asked;
  auto request = get(
      stand_in_->url("/redirect-to?url=" + url::form_encode(stand_in_->url("/echo", "localhost"))));
  request.check_target = [&](const url::Url& target) -> Status {
    asked.push_back(target.href());
    if (target.host() == "127.0.0.1") return {};
    return fail("Only 127.0.0.1.");
  };
  auto refused = send(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Error::Kind::redirect);
  EXPECT_EQ(refused.error().text, "Only 127.0.0.1.");
  EXPECT_FALSE(refused.error().network);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked.back(), stand_in_->url("/echo", "localhost"));

  request.url = stand_in_->url("/redirect/2");
  EXPECT_EQ(echo_of(send(request))["path"], "/echo");
  request.url = stand_in_->url("/echo", "localhost");
  EXPECT_EQ(send(request).error().kind, Error::Kind::builder);
}

TEST_F(HttpClient, StreamsTheBodyChunkByChunk) {
  std::vector<std::string> events;
  auto head = send_streamed(get(stand_in_->url("/stream")),
                            {.on_head =
                                 [&](const ResponseHead& head) {
                                   events.push_back("head " + std::to_string(head.status));
                                   return true;
                                 },
                             .on_chunk =
                                 [&](std::string_view chunk) {
                                   events.emplace_back(chunk);
                                   return true;
                                 }});
  ASSERT_TRUE(head.has_value()) << head.error().text;
  EXPECT_EQ(events, (std::vector<std::string>{"head 200", "one,", "two,", "three"}));

  // A caller that refuses the head reads no body and gets no error.
  bool body_read = false;
  auto refused =
      send_streamed(get(stand_in_->url("/status/404")),
                    {.on_head = [](const ResponseHead& head) { return head.status == 200; },
                     .on_chunk = [&](std::string_view) { return body_read = true; }});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 404);
  EXPECT_FALSE(body_read);
}

TEST_F(HttpClient, ABodyPastItsCapIsABodyError) {
  Request request = get(stand_in_->url("/stream"));
  request.max_body_bytes = 13;
  auto whole = send(request);
  ASSERT_TRUE(whole.has_value()) << whole.error().text;
  EXPECT_EQ(whole->body, "one,two,three");
  request.max_body_bytes = 12;
  auto cut = send(request);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind, Error::Kind::body);
  EXPECT_FALSE(cut.error().network);
  EXPECT_EQ(cut.error().text, "request or response body error for url (" +
                                  stand_in_->url("/stream") +
                                  "): the reply is larger than the 12 bytes accepted");
}

TEST_F(HttpClient, HonoursTheProxyVariables) {
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(stand_in_->port(1))).c_str(), 1);
  auto response = send(get("http://upstream.test/echo", std::chrono::seconds(5)));
  unsetenv("http_proxy");
  auto echo = echo_of(response);
  EXPECT_EQ(response->header("Via"), "stand-in-proxy");
  EXPECT_EQ(echoed_header(echo, "X-Proxied-Host"), "upstream.test");
}

TEST_F(HttpClient, RefusesACertificateTheSystemDoesNotTrust) {
  if (stand_in_->port(2) == 0) GTEST_SKIP() << "openssl could not make a certificate";
  const std::string url = "https://127.0.0.1:" + std::to_string(stand_in_->port(2)) + "/echo";
  auto response = send(get(url, std::chrono::seconds(5)));
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().text.starts_with("error sending request for url (" + url +
                                                "): error trying to connect: tls error: "))
      << response.error().text;
  EXPECT_FALSE(response.error().network);
}

TEST(HttpReasonPhrase, StandardPhrasesOnly) {
  EXPECT_EQ(reason_phrase(401), "Unauthorized");
  EXPECT_EQ(reason_phrase(408), "Request Timeout");
  EXPECT_EQ(reason_phrase(504), "Gateway Timeout");
  EXPECT_EQ(reason_phrase(511), "Network Authentication Required");
  EXPECT_FALSE(reason_phrase(299).has_value());
}

}  // namespace
}  // namespace mendrel::http
