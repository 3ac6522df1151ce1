#include "agent/tools/web/web_fetch.h"

#include <gtest/gtest.h>

#include "agent/web_fixture.h"
#include "base/public_address.h"
#include "support/scoped_env.h"

namespace mendrel::agent::tools {
namespace {

class WebFetch : public testing::WebTest {
 protected:
  // A failed fetch is recorded and yields an empty object, so the caller's lookups then fail as
  // comparisons and the test carries on.
  static Json fetch(const std::string& address, const std::string& prompt = "What is here?") {
    auto result = web_fetch_tool({{"url", address}, {"prompt", prompt}});
    EXPECT_TRUE(result.has_value()) << address << ": " << result.error();
    return result.value_or(Json::object());
  }
  // An unexpected success returns an empty string, which makes the caller's search for an error
  // text fail too.
  static std::string fetch_error(const std::string& address, const std::string& prompt = "x") {
    auto result = web_fetch_tool({{"url", address}, {"prompt", prompt}});
    EXPECT_FALSE(result.has_value()) << address;
    return result ? std::string() : result.error();
  }
};

TEST_F(WebFetch, ChecksItsInputs) {
  // A prompt of the wrong type is reported as missing, just like an absent one, while a blank
  // prompt has its own message. A blank url counts as missing. An address without a scheme gets
  // the URL parser's own wording.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"url", "   "}, {"prompt", "x"}}, "Missing required tool input: url"},
      {{{"url", "https://example.com"}}, "Missing required tool input: prompt"},
      {{{"url", "https://example.com"}, {"prompt", 3}}, "Missing required tool input: prompt"},
      {{{"url", "https://example.com"}, {"prompt", " \n"}}, "WebFetch prompt is required."},
      {{{"url", "https://example.com"}, {"prompt", std::string(4001, 'p')}},
       "WebFetch prompt cannot exceed 4000 characters."},
      {{{"url", "ftp://example.com/x"}, {"prompt", "x"}}, "WebFetch url must use http or https."},
      {{{"url", "example.com"}, {"prompt", "x"}}, "relative URL without a base"},
  };
  for (const auto& [input, error] : cases) {
    auto result = web_fetch_tool(input);
    ASSERT_FALSE(result.has_value()) << input;
    EXPECT_EQ(result.error(), error) << input;
  }
}

// The prompt's words choose the digest: "title" gives the title alone, "summarize" or "summary"
// gives the page text. Near misses such as "summaries" match neither and fall back to a preview
// that quotes the prompt.
TEST_F(WebFetch, DigestsPagesByThePromptsWords) {
  auto titled = fetch(url("/page"), "What is the page title?");
  EXPECT_EQ(titled["result"], "Fetched " + url("/page") + "\nTitle: Example & Co");
  EXPECT_EQ(titled["code"], 200);
  EXPECT_EQ(titled["codeText"], "OK");
  EXPECT_EQ(titled["url"], url("/page"));
  EXPECT_GT(titled["bytes"].get<int>(), 100);

  EXPECT_EQ(fetch(url("/page"), "Summarize the article")["result"],
            "Fetched " + url("/page") + "\nExample & Co Hello world");
  // The raw prompt is 4002 characters long and still passes, so the limit of 4000 applies after
  // trimming.
  EXPECT_EQ(fetch(url("/page"), " " + std::string(4000, 's') + " ")["code"], 200);
  EXPECT_EQ(fetch(url("/page"), " summaries ")["result"],
            "Fetched " + url("/page") +
                "\nPrompt: summaries\nContent preview:\nExample & Co Hello world");
  // Without a Content-Type the markup is kept as text.
  EXPECT_EQ(fetch(url("/bare"), "summary")["result"],
            "Fetched " + url("/bare") + "\n<p> markup stays </p>");
}

TEST_F(WebFetch, ErrorStatusesAndRedirectsAreAnswered) {
  auto missing = fetch(url("/missing"));
  EXPECT_EQ(missing["code"], 404);
  EXPECT_EQ(missing["codeText"], "Not Found");

  auto moved = fetch(url("/redirect?to=/page"), "title");
  EXPECT_EQ(moved["url"], url("/page"));
  EXPECT_EQ(moved["result"], "Fetched " + url("/page") + "\nTitle: Example & Co");

  // Loopback hosts keep plain http, whatever their letter case.
  EXPECT_EQ(fetch(url("/page").replace(7, 9, "LocalHost"))["code"], 200);
}

TEST_F(WebFetch, OnlyThePublicInternetIsReached) {
  // The targets cover private, link-local, unique local, shared, unspecified and multicast ranges.
  // Each is reached through a redirect from the permitted server, so the address check must run
  // again for the redirect target and not just for the first address.
  for (const std::string target :
       {"http://10.0.0.1/x", "http://169.254.169.254/latest", "http://[fd00::1]/",
        "http://100.64.0.1/", "http://0.0.0.0/", "http://224.0.0.1/"}) {
    const std::string error = fetch_error(url("/redirect?to=" + target));
    EXPECT_NE(error.find("is not on the public internet"), std::string::npos)
        << target << ": " << error;
  }
  // Other http hosts are asked for over https; the port stays.
  const std::string upgraded = fetch_error("http://10.1.2.3:8080/a?b=1");
  EXPECT_NE(upgraded.find("(https://10.1.2.3:8080/a?b=1)"), std::string::npos) << upgraded;
  EXPECT_NE(upgraded.find("is not on the public internet"), std::string::npos) << upgraded;

  // Only http and https are followed.
  EXPECT_NE(fetch_error(url("/redirect?to=ftp://example.com/x")).find("URL scheme is not allowed"),
            std::string::npos);

  {
    // A proxy would connect on its own, past the pinned addresses: none is used.
    const std::string proxy = "http://127.0.0.1:9";
    // If either variable were honoured, the request would go to port 9 and not to the test server,
    // so a 200 shows that both are ignored.
    mendrel::testing::ScopedEnv http_proxy("http_proxy", proxy);
    mendrel::testing::ScopedEnv all_proxy("ALL_PROXY", proxy);
    EXPECT_EQ(fetch(url("/page"))["code"], 200);
  }

  // Has to come after the fetches above that need the server. The fixture sets the permission
  // again for the next test.
  allow_loopback(false);
  EXPECT_EQ(fetch_error(url("/page")), "error sending request for url (" + url("/page") +
                                           "): address 127.0.0.1 is not on the public internet");
  // A name is refused by the addresses it resolves to.
  const std::string named = fetch_error(url("/page", "localhost"));
  // The address itself is left out of the check, since localhost may resolve to IPv4 or IPv6.
  EXPECT_NE(named.find("localhost resolves to "), std::string::npos) << named;
}

// 10485760 is 10 * 1024 * 1024. A larger body fails the whole fetch; it is not cut down to size.
TEST_F(WebFetch, BodiesAreCappedAt10MiB) {
  EXPECT_EQ(fetch_error(url("/huge")), "WebFetch response is larger than 10485760 bytes.");
}

TEST(WebFetchDigest, CutsExcerptsAt900Characters) {
  const std::string exact(900, 'x');
  EXPECT_EQ(web_fetch_result_text("u", "summary", exact, exact, "text/plain"),
            "Fetched u\n" + exact);
  // This text has 901 characters. The cut at 900 leaves a trailing space, which is removed before
  // the dots, so 899 letters remain.
  const std::string over = std::string(899, 'x') + " y";
  EXPECT_EQ(web_fetch_result_text("u", "summary", over, over, "text/plain"),
            "Fetched u\n" + std::string(899, 'x') + "...");
  // With neither title nor text, the digest ends after the address line. Below, the Chinese word
  // for "title" works like the English one, and plain text offers its first non-blank line,
  // trimmed, as the title.
  EXPECT_EQ(web_fetch_result_text("u", "title", "", "", "text/html"), "Fetched u\n");
  EXPECT_EQ(web_fetch_result_text("u", "标题", "\r\n  line one \r\nline two", "", "text/plain"),
            "Fetched u\nTitle: line one");
  // Lengths count characters, not bytes: each of these letters takes two bytes in UTF-8, and a cut
  // by bytes would keep just one of them.
  EXPECT_EQ(truncate_with_ellipsis("\u00e9\u00e9\u00e9", 2), "\u00e9\u00e9...");
}

TEST(PublicAddress, RefusesLocalAndPrivateAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"2606:4700::1111", true},
      {"127.0.0.1", false},
      {"127.8.9.1", false},
      {"::1", false},
      {"10.1.1.1", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"100.127.255.255", false},
      {"100.128.0.1", true},
      {"0.0.0.0", false},
      {"::", false},
      {"224.0.0.251", false},
      {"ff02::1", false},
      {"fe80::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::10.0.0.1", false},
      {"64:ff9b::8.8.8.8", true},
      {"::10.0.0.1", false},
      {"2002:0a00:0001::1", false},
      {"2002:7f00:1::", false},
      {"2002:c0a8:0101::5", false},
      {"2002:0808:0808::1", true},
      {"64:ff9b:1::8.8.8.8", false},
      {"64:ff9b:1:ffff::1", false},
      {"fec0::1", false},
      {"feff::1", false},
      {"198.18.0.1", false},
      {"198.19.255.255", false},
      {"198.20.0.1", true},
      {"192.0.0.8", false},
      {"192.0.2.1", false},
      {"192.0.3.1", true},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"::ffff:198.18.0.1", false},
      {"not an address", false},
  };
  for (const auto& [address, reachable] : cases) {
    EXPECT_EQ(http::is_public_address(address), reachable) << address;
  }
}

}  // namespace
}  // namespace mendrel::agent::tools
