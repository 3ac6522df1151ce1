// WebSearch: one query sent to a search engine's HTML results page, its result
// links scraped, filtered by domain and capped at eight.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

struct WebSearchHit {
  std::string title;
  std::string url;
};

Result<Json> web_search_tool(const Json& input);

// The result links of a page: anchors marked "result__a", else every quoted link
// with text and an http or https target.
std::vector<WebSearchHit> parse_search_result_links(std::string_view html);
// A result link's target made absolute; a redirect link ("/l/?uddg=...") gives the
// address it carries.
std::optional<std::string> normalize_result_link(std::string_view value);
// Whether the URL's host is one of the domains or below one of them.
bool url_matches_any_domain(std::string_view url, const std::vector<std::string>& domains);

}  // namespace mendrel::agent::tools
