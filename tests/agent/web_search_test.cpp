/*
 * Tests web_search_tool by pointing its search address at pages of a local server, and tests its
 * link helpers on literal strings. The first group follows a query from the input checks through
 * the request to a result of two parts, a text digest followed by the structured hits. The base
 * address comes from an environment variable that is set around a single search, so each call can
 * pick its own page. The helper tests run without the server.
 */
#include "agent/tools/web/web_search.h"

#include <gtest/gtest.h>

#include "agent/web_fixture.h"
#include "support/scoped_env.h"

namespace mendrel::agent::tools {
namespace {

class WebSearch : public testing::WebTest {
 protected:
  // Searches the stand-in's page at `path`.
  static Result<Json> search(const std::string& path, Json input) {
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement, before
    // the search reads the variable.
    mendrel::testing::ScopedEnv endpoint("MENDREL_WEB_SEARCH_BASE_URL", url(path));
    return web_search_tool(input);
  }
};

// Lengths are taken after trimming, so " a " counts as one character. A number is reported as a
// missing query. Both sides of the upper limit are covered: 501 characters fail here and 500 pass
// below.
TEST_F(WebSearch, ChecksTheQuery) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json::object(), "Missing required tool input: query"},
      {{{"query", 12}}, "Missing required tool input: query"},
      {{{"query", " a "}}, "WebSearch query must be at least 2 characters."},
      {{{"query", std::string(501, 'q')}}, "WebSearch query cannot exceed 500 characters."},
  };
  for (const auto& [input, error] : cases) {
    auto result = search("/search", input);
    ASSERT_FALSE(result.has_value()) << input;
    EXPECT_EQ(result.error(), error);
  }
  EXPECT_TRUE(search("/search", {{"query", std::string(500, 'q')}}).has_value());
}

TEST_F(WebSearch, ReturnsAtMostEightDistinctHits) {
  // The address already has a query string, so q is appended with "&" and not "?". The spaces
  // around the query are dropped and the inner one is sent as "+"; the title of the first hit
  // echoes what arrived.
  auto result = search("/search?kl=en", {{"query", " rust lang "}});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["query"], "rust lang");
  const Json& hits = (*result)["results"][1]["content"];
  ASSERT_EQ(hits.size(), 8u) << hits.dump(2);
  // The query pair follows the endpoint's own.
  EXPECT_EQ(hits[0], (Json{{"title", "First rust lang [kl=en&q=rust+lang]"},
                           {"url", "https://first.example.com/?x=1&y=2"}}));
  // The result link is unwrapped from its redirect address, so the hit shows the real target.
  EXPECT_EQ(hits[1],
            (Json{{"title", "Redirected & decoded"}, {"url", "https://docs.example.org/a?b=1"}}));
  EXPECT_EQ(hits[2], (Json{{"title", "Result 1"}, {"url", "https://site1.example.com/1"}}));
  // Two other hits come first, so position n holds site n-1 and the eighth and last hit is site 6.
  EXPECT_EQ(hits[7]["url"], "https://site6.example.com/6");
  EXPECT_EQ((*result)["results"][1]["tool_use_id"], "web_search_1");
  const std::string digest = (*result)["results"][0];
  // The digest repeats the hits as Markdown links, in the same order, after a line that asks for
  // sources.
  EXPECT_TRUE(
      digest.starts_with("Search results for \"rust lang\". Include a Sources section in "
                         "the final answer.\n- [First rust lang [kl=en&q=rust+lang]]"
                         "(https://first.example.com/?x=1&y=2)\n"))
      << digest;
  EXPECT_TRUE((*result)["durationSeconds"].is_number_float());
}

// The blocked entry is reduced to its host before comparing: surrounding spaces, scheme, path and
// letter case don't matter. The number in the same list is tolerated.
TEST_F(WebSearch, FiltersByDomain) {
  auto result = search("/search", {{"query", "docs"},
                                   {"allowed_domains", "not a list"},
                                   {"allowedDomains", {"example.com", "example.org"}},
                                   {"blocked_domains", {" https://Site2.Example.com/x ", 7}}});
  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<std::string> urls;
  for (const auto& hit : (*result)["results"][1]["content"]) urls.push_back(hit["url"]);
  // Still eight hits although site 2 is gone, so filtering happens before the cut to eight and a
  // later hit moves up.
  EXPECT_EQ(urls.size(), 8u);
  EXPECT_EQ(std::count(urls.begin(), urls.end(), "https://site2.example.com/2"), 0);

  // Finding nothing is a success with a message and an empty list, not an error.
  auto none = search("/search", {{"query", "docs"}, {"allowed_domains", {"nowhere.test"}}});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ((*none)["results"][0], "No web search results matched the query \"docs\".");
  EXPECT_EQ((*none)["results"][1]["content"], Json::array());
}

// When a page has no marked results, its ordinary links are used. A relative link is completed
// with the search site's host, as "Settings" shows.
TEST_F(WebSearch, FallsBackToPlainLinksAndReportsFailedStatuses) {
  auto plain = search("/plain-links", {{"query", "xy"}});
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ((*plain)["results"][1]["content"],
            (Json::array({{{"title", "Settings"}, {"url", "https://duckduckgo.com/settings"}},
                          {{"title", "One"}, {"url", "https://one.example.com/"}}})));

  // Redirects are followed to the page that answers.
  auto moved = search("/redirect?to=/plain-links", {{"query", "xy"}});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  EXPECT_EQ((*moved)["results"][1]["content"], (*plain)["results"][1]["content"]);

  // Unlike a page fetch, a search treats a failed status as an error, since there are no hits to
  // return.
  auto limited = search("/status/429", {{"query", "xy"}});
  ASSERT_FALSE(limited.has_value());
  EXPECT_EQ(limited.error(), "WebSearch request failed with HTTP 429.");

  // Permission for loopback does not extend to other private addresses, so this redirect is
  // refused.
  auto redirected = search("/redirect?to=http://192.168.0.1/", {{"query", "xy"}});
  ASSERT_FALSE(redirected.has_value());
  EXPECT_NE(redirected.error().find("is not on the public internet"), std::string::npos);
}

// A redirect link yields its uddg value, percent-decoded once: a%2Bb becomes "a+b", with the plus
// kept and not turned into a space. Without uddg the redirect link itself is kept. No value at all
// means the link can't be used as a web address, as with mailto.
TEST(WebSearchLinks, NormalizesResultLinks) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://a.example/x?y=1&amp;z=2", "https://a.example/x?y=1&z=2"},
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fb.example%2F%3Fq%3Da%2Bb&rut=1",
       "https://b.example/?q=a+b"},
      {"/l/?uddg=http%3A%2F%2Fc.example%2Fa%20b", "http://c.example/a b"},
      {"/l/?uddg=&rut=1", ""},
      {"/l/?rut=1", "https://duckduckgo.com/l/?rut=1"},
      {"/about", "https://duckduckgo.com/about"},
      {"mailto:x@example.com", std::nullopt},
      {"http:/", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
  };
  for (const auto& [value, link] : cases) EXPECT_EQ(normalize_result_link(value), link) << value;
}

TEST(WebSearchLinks, MatchesDomainsAndTheirSubdomains) {
  const std::vector<std::string> domains = {"example.com"};
  EXPECT_TRUE(url_matches_any_domain("https://example.com/a", domains));
  EXPECT_TRUE(url_matches_any_domain("https://docs.example.com/a", domains));
  // Ends with the same letters but not after a dot, so a bare suffix comparison would wrongly
  // match it.
  EXPECT_FALSE(url_matches_any_domain("https://notexample.com/a", domains));
  EXPECT_FALSE(url_matches_any_domain("not a url", domains));
  // These spellings all reduce to docs.example.com. An entry covers its own subdomains but not its
  // parent, hence the second check.
  for (const std::string entry :
       {"https://Docs.Example.com/path", "Docs.Example.com.", " docs.example.com "}) {
    EXPECT_TRUE(url_matches_any_domain("https://docs.example.com/", {entry})) << entry;
    EXPECT_FALSE(url_matches_any_domain("https://example.com/", {entry})) << entry;
  }
  EXPECT_TRUE(url_matches_any_domain("https://example.com/", {"example.com:8080"}));
  // Nothing is left of these entries after clean-up. They must match no address, while an empty
  // suffix would match all of them.
  EXPECT_FALSE(url_matches_any_domain("https://example.com/", {"/", "."}));
}

// Of the four anchors one survives. A space after "href=", a missing quote and upper-case tags
// each rule a link out, without disturbing the anchor that follows.
TEST(WebSearchLinks, ScansOnlyQuotedLowerCaseAnchors) {
  const auto hits = parse_search_result_links(
      "<a class=\"result__a\" href= \"https://x.example/\">Spaced</a>"
      "<a class=\"result__a\" href=https://y.example/>Bare</a>"
      "<a class=\"result__a\" href=\"https://z.example/\">Kept</a>"
      "<A HREF=\"https://u.example/\">Upper</A>");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].url, "https://z.example/");
  EXPECT_EQ(hits[0].title, "Kept");
}

// There is no time check: a scan that rescans shows itself by not finishing.
TEST(WebSearchLinks, AHostilePageIsScannedInOnePass) {
  // Markers without a link, then a link whose tag never ends: rescanning the rest of
  // the page for each of them would take hours.
  std::string page;
  for (int index = 0; index < 200000; ++index) page += "result__a <a ";
  page += "href=\"https://x.example/\" ";
  for (int index = 0; index < 200000; ++index) page += "<a result__a ";
  // The page contains no ">" at all, so the single href sits in a tag that never closes and gives
  // no hit.
  EXPECT_TRUE(parse_search_result_links(page).empty());
}

}  // namespace
}  // namespace mendrel::agent::tools
