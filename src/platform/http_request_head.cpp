/*
 * Finds the end of a request head in the bytes received so far, then splits it into a request line
 * and header fields. A caller first asks request_head_end for the length and passes that much to
 * parse_request_head. Parsing works on views into the input and copies the parts into strings at
 * the end, so the result does not depend on the buffer. Any malformed line refuses the whole head.
 */
#include "platform/http_request_head.h"

#include <strings.h>

#include <algorithm>

namespace mendrel::platform {
namespace {

bool is_token_char(char c) {
  // The cast matters because isalnum is undefined for negative values, which a plain char above
  // 0x7f may have.
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_token_char);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Comparing the sizes first keeps strncasecmp within both views, which need not end in a null
  // byte.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The lines of the head, each without its CRLF (a bare LF is accepted too).
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    std::size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A final newline adds no extra line: "a\r\n\r\n" gives "a" and one empty line.
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
  }
  return lines;
}

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    // Tab is let through, but a carriage return left inside a line is caught here.
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

}  // namespace

std::optional<std::string_view> HttpRequestHead::header(std::string_view name) const {
  for (const auto& field : headers) {
    if (equals_ignoring_case(field.name, name)) return field.value;
  }
  return std::nullopt;
}

// header() shows only the first match, so a caller that must rule out duplicates checks this too.
std::size_t HttpRequestHead::count(std::string_view name) const {
  return std::ranges::count_if(
      headers, [&](const HttpHeader& field) { return equals_ignoring_case(field.name, name); });
}

std::optional<std::size_t> request_head_end(std::string_view received) {
  std::size_t crlf = received.find("\r\n\r\n");
  std::size_t lf = received.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
  // The earlier ending wins, as later bytes may be body. With "\r\n\r\n" at offset 23 and no
  // earlier "\n\n", the head ends at 27.
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) {
    return crlf + 4;
  }
  return lf + 2;
}

std::optional<HttpRequestHead> parse_request_head(std::string_view head) {
  auto lines = head_lines(head);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::nullopt;

  // METHOD SP target SP HTTP/1.x
  std::string_view request_line = lines.front();
  std::size_t first = request_line.find(' ');
  // Searching from both ends leaves surplus spaces in the target, where the check below refuses
  // them: "GET /a b HTTP/1.1" yields "/a b".
  std::size_t last = request_line.rfind(' ');
  if (first == std::string_view::npos || first == last) return std::nullopt;
  std::string_view method = request_line.substr(0, first);
  std::string_view target = request_line.substr(first + 1, last - first - 1);
  std::string_view version = request_line.substr(last + 1);
  if (!is_token(method) || target.empty() || target.find(' ') != std::string_view::npos ||
      has_control_character(target) || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return std::nullopt;
  }

  HttpRequestHead parsed{std::string(method), std::string(target), {}};
  for (auto line = lines.begin() + 1; line != lines.end(); ++line) {
    // Only the first colon separates, so "Host: localhost:80" keeps "localhost:80" as its value.
    // An empty line between fields has no colon and is refused.
    std::size_t colon = line->find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line->substr(0, colon);
    std::string_view value = trim(line->substr(colon + 1));
    // A folded line starts with white space, so its "name" is no token and is refused here.
    if (!is_token(name) || has_control_character(value)) return std::nullopt;
    parsed.headers.push_back({std::string(name), std::string(value)});
  }
  return parsed;
}

}  // namespace mendrel::platform
