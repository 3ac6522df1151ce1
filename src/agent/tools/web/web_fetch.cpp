/*
 * Answers a WebFetch call: the input is checked before anything is sent, the address is moved to
 * https where needed, and the page is fetched and reduced to text and then to a digest. The prompt
 * is not interpreted by a model here; words found in it choose between title, excerpt and preview.
 * An HTTP error status is not a failure: its code and body are reported like those of any other
 * page.
 */
#include "agent/tools/web/web_fetch.h"

#include <glib.h>
#include <re2/re2.h>

#include "agent/tools/tool_input.h"
#include "agent/tools/web/html_text.h"
#include "agent/tools/web/web_request.h"
#include "base/http_client.h"
#include "base/text.h"
#include "base/url.h"

namespace mendrel::agent::tools {
namespace {

// These limits count Unicode characters, not bytes.
constexpr long kMaxPromptCharacters = 4000;
constexpr std::size_t kExcerptCharacters = 900;
constexpr std::size_t kUntitledCharacters = 600;

bool is_html(std::string_view content_type) {
  return text::lowercase(content_type).find("html") != std::string::npos;
}

// Content that is not HTML keeps its inner line breaks, which page_title needs to find the first
// line with text.
std::string fetched_content_to_text(std::string_view body, std::string_view content_type) {
  return is_html(content_type) ? html_to_text(body) : text::trim_whitespace(body);
}

// Loopback hosts keep plain http; every other http URL is asked for over https.
Result<url::Url> upgraded_to_https(url::Url target) {
  const std::string host = text::lowercase(target.host().value_or(""));
  if (target.scheme() != "http" || host == "localhost" || host == "127.0.0.1" || host == "[::1]" ||
      host == "::1") {
    return target;
  }
  // The scheme is exactly "http" here, so cutting four characters leaves "://" and the rest; an
  // explicit port such as 8080 is carried over.
  auto upgraded = url::Url::parse("https" + target.href().substr(4));
  if (!upgraded) return fail("Unable to upgrade WebFetch url to https.");
  return upgraded;
}

std::optional<std::string> page_title(std::string_view body, std::string_view content_type,
                                      std::string_view content_text) {
  static const RE2 kTitle(R"((?is)<title[^>]*>([\s\S]*?)</title>)");
  std::string inner;
  if (is_html(content_type) &&
      RE2::PartialMatch(re2::StringPiece(body.data(), body.size()), kTitle, &inner)) {
    std::string title = text::trim_whitespace(html_to_text(inner));
    // An empty title element counts as none, and the search goes on in the text.
    if (!title.empty()) return title;
  }
  std::string_view rest = content_text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string trimmed = text::trim_whitespace(line);
    if (!trimmed.empty()) return trimmed;
    // Must come before the step below: npos + 1 wraps to 0, and a blank last line would then be
    // read forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_characters) {
  const auto characters =
      static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  // A text of exactly the limit comes back whole, without dots.
  if (characters <= max_characters) return std::string(text);
  // The offset is in characters, so the cut cannot split a multi-byte one; this relies on valid
  // UTF-8. With a limit of 4, "abc def" is cut to "abc ", loses the space and becomes "abc...".
  // The dots come on top of the limit.
  const char* cut = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(max_characters));
  std::string_view head(text.data(), static_cast<std::size_t>(cut - text.data()));
  while (!head.empty()) {
    const char* last = g_utf8_find_prev_char(head.data(), head.data() + head.size());
    if (!text::is_white_space(g_utf8_get_char(last))) break;
    head = head.substr(0, static_cast<std::size_t>(last - head.data()));
  }
  return std::string(head) + "...";
}

std::string web_fetch_result_text(std::string_view final_url, std::string_view prompt,
                                  std::string_view content_text, std::string_view body,
                                  std::string_view content_type) {
  const std::string collapsed = text::collapse_whitespace(content_text);
  const std::string lowered = text::lowercase(prompt);
  std::string digest;
  // The title is tested first, so "summarize the title" gives the title. These are substring
  // tests: "subtitle" counts too. The Chinese words have no case and are looked up in the prompt
  // as given.
  if (contains(lowered, "title") || contains(prompt, "标题")) {
    const auto title = page_title(body, content_type, content_text);
    digest = title ? "Title: " + *title : truncate_with_ellipsis(collapsed, kUntitledCharacters);
  } else if (contains(lowered, "summary") || contains(lowered, "summarize") ||
             contains(prompt, "总结") || contains(prompt, "摘要")) {
    digest = truncate_with_ellipsis(collapsed, kExcerptCharacters);
  } else {
    digest = "Prompt: " + std::string(prompt) + "\nContent preview:\n" +
             truncate_with_ellipsis(collapsed, kExcerptCharacters);
  }
  return "Fetched " + std::string(final_url) + "\n" + digest;
}

Result<Json> web_fetch_tool(const Json& input) {
  // Taken before the checks, so the reported duration covers them, the request and the conversion
  // to text, but not the digest.
  const auto start = std::chrono::steady_clock::now();
  auto address = required_trimmed_text(input, "url");
  if (!address) return fail(address.error());
  const auto prompt_text = optional_text(input, "prompt");
  if (!prompt_text) return fail(missing_input("prompt"));
  const std::string prompt = text::trim_whitespace(*prompt_text);
  // A prompt of nothing but white space gets its own message, apart from that of a missing one.
  if (prompt.empty()) return fail("WebFetch prompt is required.");
  if (g_utf8_strlen(prompt.data(), static_cast<gssize>(prompt.size())) > kMaxPromptCharacters) {
    return fail("WebFetch prompt cannot exceed " + std::to_string(kMaxPromptCharacters) +
                " characters.");
  }
  auto target = url::Url::parse(*address);
  if (!target) return fail(target.error());
  // Tested before the upgrade, which passes any scheme other than http through unchanged.
  if (target->scheme() != "http" && target->scheme() != "https") {
    return fail("WebFetch url must use http or https.");
  }
  auto upgraded = upgraded_to_https(std::move(*target));
  if (!upgraded) return fail(upgraded.error());

  auto page =
      fetch_web_page(upgraded->href(), "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.8",
                     "Mendrel-Agent-WebFetch/0.1", "WebFetch");
  if (!page) return fail(page.error());
  const std::string content_text = fetched_content_to_text(page->text, page->content_type);
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // The byte count is that of the UTF-8 text, not of what was received: an invalid byte replaced
  // by U+FFFD counts as three. The url is the one reached after redirects.
  return Json{
      {"bytes", page->text.size()},
      {"code", page->status},
      {"codeText", std::string(http::reason_phrase(page->status).value_or("Unknown"))},
      {"durationMs", duration.count()},
      {"result",
       web_fetch_result_text(page->url, prompt, content_text, page->text, page->content_type)},
      {"url", page->url},
  };
}

}  // namespace mendrel::agent::tools
