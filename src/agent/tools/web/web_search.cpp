/*
 * Answers a WebSearch call: the query is added to the engine's address, the results page is
 * fetched, and its anchors are scraped into titles and links. Each link is made absolute and
 * unwrapped from the engine's redirect before the domain filters see it, so they judge the real
 * target. Filtering and duplicate removal come before the cap, so rejected links take no place
 * among the hits. The answer carries the hits twice, as text and as structured content.
 */
#include "agent/tools/web/web_search.h"

#include <glib.h>

#include <algorithm>

#include "agent/tools/tool_input.h"
#include "agent/tools/web/html_text.h"
#include "agent/tools/web/web_request.h"
#include "base/dotenv.h"
#include "base/text.h"
#include "base/url.h"

namespace mendrel::agent::tools {
namespace {

constexpr long kMinQueryCharacters = 2;
constexpr long kMaxQueryCharacters = 500;
constexpr std::size_t kDomainsRead = 20;
constexpr std::size_t kMaxHits = 8;
constexpr std::string_view kDefaultEndpoint = "https://html.duckduckgo.com/html/";
// Root-relative result links point at the engine's main host.
constexpr std::string_view kEngineOrigin = "https://duckduckgo.com";

// Nothing when the key is absent or not an array; else its first 20 elements'
// non-blank texts, trimmed.
std::optional<std::vector<std::string>> read_domain_list(const Json& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  const auto found = input.find(key);
  if (found == input.end() || !found->is_array()) return std::nullopt;
  std::vector<std::string> domains;
  // The limit counts elements read, not domains kept: blank and non-text elements use up places.
  for (std::size_t index = 0; index < std::min(found->size(), kDomainsRead); ++index) {
    const Json& element = (*found)[index];
    if (!element.is_string()) continue;
    std::string domain = text::trim_whitespace(element.get_ref<const std::string&>());
    if (!domain.empty()) domains.push_back(std::move(domain));
  }
  return domains;
}

std::vector<std::string> domain_list(const Json& input, std::string_view key,
                                     std::string_view alias) {
  // The alias is read only if the first key gives no array; an empty array under the first key is
  // an answer and hides the alias.
  if (auto list = read_domain_list(input, key)) return *list;
  return read_domain_list(input, alias).value_or(std::vector<std::string>{});
}

// `text.find(needle, from)` for calls whose `from` never decreases, without scanning
// the same bytes twice: a hostile page of many markers and no closing text stays linear.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  std::size_t find(std::size_t from) {
    // A match found at 50 from a search at 10 also answers every call from 11 to 50; a call from
    // 51 searches again. npos is the largest value, so once the needle is missing, no later call
    // scans.
    if (!searched_ || from > found_) found_ = text_.find(needle_, from);
    searched_ = true;
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  std::size_t found_ = 0;
  bool searched_ = false;
};

// Scans `html` for anchors from each `marker` on, each step as its searches allow:
// the value of a quoted "href=", the end of its tag, the closing "</a>". The fallback
// scan (marker "<a") steps past the whole marker after a failed candidate and keeps
// only web targets.
std::vector<WebSearchHit> scan_anchors(std::string_view html, std::string_view marker,
                                       bool fallback) {
  // One finder per needle lives through the whole scan, so what one candidate's search has covered
  // is not read again for the next.
  ForwardFinder markers(html, marker), hrefs(html, "href="), double_quotes(html, "\""),
      single_quotes(html, "'"), tag_ends(html, ">"), closes(html, "</a>");
  std::vector<WebSearchHit> hits;
  std::size_t cursor = 0;
  while (true) {
    const auto start = markers.find(cursor);
    if (start == std::string_view::npos) return hits;
    // Set before any test, so every continue below moves forward and the loop ends.
    cursor = start + (fallback ? marker.size() : 1);
    const auto href = hrefs.find(start);
    if (href == std::string_view::npos) continue;
    // The value is quoted with ' or " and ends at the same quote.
    const auto value_start = href + 5;
    // The page may end right after "href=", so the bound is tested before the character is read.
    if (value_start >= html.size() || (html[value_start] != '"' && html[value_start] != '\'')) {
      continue;
    }
    auto& quotes = html[value_start] == '"' ? double_quotes : single_quotes;
    const auto value_end = quotes.find(value_start + 1);
    if (value_end == std::string_view::npos) continue;
    // Searched from behind the closing quote, so a ">" inside the address does not end the tag.
    const auto tag_end = tag_ends.find(value_end + 1);
    if (tag_end == std::string_view::npos) continue;
    const auto close = closes.find(tag_end + 1);
    if (close == std::string_view::npos) {
      // With no closing tag left, the scan resumes behind this tag. The cursor may pass the end of
      // the page, where find simply answers npos.
      if (!fallback) cursor = tag_end + 2;
      continue;
    }
    // Moves past the four characters of "</a>" even if the anchor is dropped below, so a marker
    // repeated inside one anchor cannot yield it twice.
    cursor = close + 4;
    std::string title =
        text::trim_whitespace(html_to_text(html.substr(tag_end + 1, close - tag_end - 1)));
    // The link is normalized from its raw attribute text, without the quotes; references in it are
    // decoded there.
    auto url = normalize_result_link(html.substr(value_start + 1, value_end - value_start - 1));
    if (!url || title.empty()) continue;
    // A redirect may carry an address of another scheme, so the result of the normalization is
    // tested, not the raw link.
    if (fallback && !url->starts_with("http://") && !url->starts_with("https://")) continue;
    hits.push_back({std::move(title), std::move(*url)});
  }
}

std::string host_of_domain(const std::string& domain) {
  for (const auto& candidate : {domain, "https://" + domain}) {
    auto parsed = url::Url::parse(candidate);
    if (parsed && parsed->host() && !parsed->host()->empty()) return *parsed->host();
  }
  return domain.substr(0, domain.find('/'));
}

std::string search_digest(const std::string& query, const std::vector<WebSearchHit>& hits) {
  if (hits.empty()) return "No web search results matched the query \"" + query + "\".";
  std::string lines;
  for (const auto& hit : hits) {
    if (!lines.empty()) lines += '\n';
    lines += "- [" + hit.title + "](" + hit.url + ")";
  }
  return "Search results for \"" + query + "\". Include a Sources section in the final answer.\n" +
         lines;
}

}  // namespace

std::optional<std::string> normalize_result_link(std::string_view value) {
  // Decoded first, since HTML writes the "&" between parameters as "&amp;", which would spoil the
  // parameter names read below.
  std::string link = decode_html_entities(value);
  // Must be tested before the single slash, which would also match and put the engine's host in
  // front of another host's address.
  if (link.starts_with("//")) {
    link = "https:" + link;
  } else if (link.starts_with("/")) {
    link = std::string(kEngineOrigin) + link;
  }
  // Other relative links, fragments and schemes such as "mailto:" end here.
  if (link.size() < 7 || (!link.starts_with("http://") && !link.starts_with("https://"))) {
    return std::nullopt;
  }
  auto parsed = url::Url::parse(link);
  if (!parsed) return std::nullopt;
  if (parsed->pathname() != "/l/" && parsed->pathname() != "/l") return link;
  for (const auto& [name, target] : parsed->search_params()) {
    // The first uddg parameter wins; a redirect path without one keeps its own address.
    if (name == "uddg") return decode_html_entities(target);
  }
  return link;
}

std::vector<WebSearchHit> parse_search_result_links(std::string_view html) {
  auto hits = scan_anchors(html, "result__a", false);
  // The broad scan runs only if the marked one found nothing, so on a normal results page
  // navigation links do not mix with the hits.
  if (hits.empty()) hits = scan_anchors(html, "<a", true);
  return hits;
}

// Compares hosts without regard to ASCII case. The entry ".Site.test." is reduced to "site.test",
// which matches that host and "docs.site.test" but not "mysite.test", because the suffix is
// compared with its leading dot. A URL without a host matches nothing.
bool url_matches_any_domain(std::string_view url, const std::vector<std::string>& domains) {
  auto parsed = url::Url::parse(url);
  if (!parsed || !parsed->host() || parsed->host()->empty()) return false;
  const std::string host = text::ascii_lowercase(*parsed->host());
  return std::any_of(domains.begin(), domains.end(), [&](const std::string& entry) {
    std::string domain = host_of_domain(text::trim_whitespace(entry));
    const auto first = domain.find_first_not_of('.');
    const auto last = domain.find_last_not_of('.');
    // An entry of dots alone becomes empty and matches no host.
    domain = first == std::string::npos
                 ? ""
                 : text::ascii_lowercase(domain.substr(first, last - first + 1));
    return !domain.empty() && (host == domain || host.ends_with("." + domain));
  });
}

Result<Json> web_search_tool(const Json& input) {
  const auto start = std::chrono::steady_clock::now();
  auto query = required_trimmed_text(input, "query");
  if (!query) return fail(query.error());
  // Counted in characters, so a query of two Chinese characters is long enough although it takes
  // six bytes.
  const long characters = g_utf8_strlen(query->data(), static_cast<gssize>(query->size()));
  if (characters < kMinQueryCharacters) {
    return fail("WebSearch query must be at least 2 characters.");
  }
  if (characters > kMaxQueryCharacters) {
    return fail("WebSearch query cannot exceed " + std::to_string(kMaxQueryCharacters) +
                " characters.");
  }
  const auto allowed = domain_list(input, "allowed_domains", "allowedDomains");
  const auto blocked = domain_list(input, "blocked_domains", "blockedDomains");

  const std::string endpoint =
      read_env_or_dotenv("MENDREL_WEB_SEARCH_BASE_URL").value_or(std::string(kDefaultEndpoint));
  auto target = url::Url::parse(endpoint);
  if (!target) return fail(target.error());
  // Parameters already in the configured address are kept; the query is added behind them.
  auto pairs = target->search_params();
  pairs.emplace_back("q", *query);
  target->set_search_params(pairs);

  auto page = fetch_web_page(target->href(),
                             "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                             "Mendrel-Agent-WebSearch/0.1", "WebSearch");
  if (!page) return fail(page.error());
  // An error page would scrape to no hits and read like an honest empty result, so it is reported
  // as a failure instead.
  if (page->status < 200 || page->status > 299) {
    return fail("WebSearch request failed with HTTP " + std::to_string(page->status) + ".");
  }

  std::vector<WebSearchHit> hits;
  for (auto& hit : parse_search_result_links(page->text)) {
    // An empty list filters nothing, and a host on both lists is dropped.
    if (!allowed.empty() && !url_matches_any_domain(hit.url, allowed)) continue;
    if (!blocked.empty() && url_matches_any_domain(hit.url, blocked)) continue;
    const bool seen = std::any_of(hits.begin(), hits.end(),
                                  [&](const WebSearchHit& kept) { return kept.url == hit.url; });
    // Of links with the same address the first is kept, with its title. Moving is possible because
    // the loop owns the parsed list.
    if (!seen) hits.push_back(std::move(hit));
    if (hits.size() == kMaxHits) break;
  }

  // Made an array explicitly, so that a search without hits gives [] and not null.
  Json content = Json::array();
  for (const auto& hit : hits) content.push_back({{"title", hit.title}, {"url", hit.url}});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return Json{
      {"durationSeconds", seconds},
      {"query", *query},
      {"results", Json::array({search_digest(*query, hits),
                               {{"content", content}, {"tool_use_id", "web_search_1"}}})},
  };
}

}  // namespace mendrel::agent::tools
