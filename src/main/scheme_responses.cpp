/*
 * Builds the responses that the URI schemes share and reads the parts of a request they depend on.
 * For ranged content, the Range header is looked up, decided against the content's size, and
 * turned into a 200 with everything, a 206 with a slice or a 416 with an empty body. The decision
 * works on numbers alone and touches no content, so the response builder is the one place where
 * the body is cut.
 */
#include "main/scheme_responses.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

#include "base/url.h"

namespace mendrel::schemes {
namespace {

// Strips spaces and tabs but no line breaks. The result is a view into the caller's text.
std::string_view trim_white_space(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// One or more decimal digits, optionally after one "+", within 64 bits.
std::optional<std::uint64_t> parse_range_number(std::string_view text) {
  // from_chars takes no leading "+", so one is dropped here: "+5" gives 5, while "++5" and "-5"
  // fail.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must reach the end of the text, so "12a" fails, as does a value too large for 64
  // bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// A URL that does not parse, or has no query, gives an empty map, so callers see a missing name in
// either case.
std::map<std::string, std::string> request_query_pairs(const std::string& request_url) {
  std::map<std::string, std::string> pairs;
  auto parsed = url::Url::parse(request_url);
  if (!parsed || !parsed->query()) return pairs;
  // A repeated name keeps its last value: "id=a&id=b" gives "b".
  for (auto& [name, value] : url::form_parse(*parsed->query())) pairs[name] = std::move(value);
  return pairs;
}

SchemeResponse plain_text_response(int status, std::string_view text) {
  return SchemeResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string(text)};
}

bool is_visible_ascii_or_tab(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

// Names match in any case. The sizes are compared first, since strncasecmp alone would accept a
// longer name that begins with `name`. The result is a view into `headers`, which must outlive it.
std::optional<std::string_view> first_header(const std::vector<HttpHeader>& headers,
                                             std::string_view name) {
  for (const auto& header : headers) {
    if (header.name.size() == name.size() &&
        strncasecmp(header.name.c_str(), name.data(), name.size()) == 0) {
      return header.value;
    }
  }
  return std::nullopt;
}

// Looser than is_visible_ascii_or_tab: bytes from 0x80 up pass, so UTF-8 text is accepted. Without
// the cast they would be negative where char is signed, and be refused. Refusing CR and LF keeps a
// value on its own header line.
bool is_valid_header_value(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

SchemeResponse asset_not_found_response() {
  return plain_text_response(404, "Asset not found.");
}

// A missing or unreadable header means the whole content, but a readable one that is malformed, in
// another unit or lists several ranges is refused, not ignored. Both ends of a partial range are
// inclusive.
ByteRangeDecision decide_byte_range(std::optional<std::string_view> range_header,
                                    std::uint64_t length) {
  using Kind = ByteRangeDecision::Kind;
  const ByteRangeDecision refused{Kind::Unsatisfiable};
  if (!range_header || !is_visible_ascii_or_tab(*range_header)) return {Kind::Whole};
  std::string_view value = trim_white_space(*range_header);
  if (!value.starts_with("bytes=")) return refused;
  // Must come before the ranges are worked out: `length - 1` below would wrap around for empty
  // content.
  if (length == 0) return refused;
  std::string_view set = value.substr(6);
  if (set.find(',') != std::string_view::npos) return refused;
  auto dash = set.find('-');
  if (dash == std::string_view::npos) return refused;
  std::string_view first = trim_white_space(set.substr(0, dash));
  std::string_view second = trim_white_space(set.substr(dash + 1));

  // No first number means the last bytes: "bytes=-500" of 2000 gives 1500 to 1999, and of 300
  // gives all, 0 to 299.
  if (first.empty()) {
    auto count = parse_range_number(second);
    if (!count || *count == 0) return refused;
    return {Kind::Partial, *count < length ? length - *count : 0, length - 1};
  }
  auto start = parse_range_number(first);
  // Of 1000 bytes, "bytes=999-" gives the last one and "bytes=1000-" is refused.
  if (!start || *start >= length) return refused;
  if (second.empty()) return {Kind::Partial, *start, length - 1};
  auto end = parse_range_number(second);
  if (!end || *end < *start) return refused;
  // An end past the content is cut back: "bytes=900-5000" of 1000 gives 900 to 999.
  return {Kind::Partial, *start, std::min(*end, length - 1)};
}

StreamedResponse byte_range_response(const std::vector<HttpHeader>& request_headers,
                                     std::shared_ptr<ByteSource> content, std::string mime_type) {
  // Checked before anything else, because each response below puts the type into a header.
  if (!is_valid_header_value(mime_type)) {
    auto text = plain_text_response(500, "Invalid asset response.");
    return {text.status, std::move(text.headers),
            base::memory_byte_source(std::move(text.body))};
  }
  const std::uint64_t length = content->size();
  const std::string total = std::to_string(length);
  auto decision = decide_byte_range(first_header(request_headers, "Range"), length);
  switch (decision.kind) {
    case ByteRangeDecision::Kind::Whole:
      return {200,
              {{"Content-Type", std::move(mime_type)},
               {"Content-Length", total},
               {"Accept-Ranges", "bytes"},
               {"Access-Control-Allow-Origin", "*"}},
              std::move(content)};
    case ByteRangeDecision::Kind::Partial: {
      // Both ends count, so 1500 to 1999 is 500 bytes.
      std::uint64_t count = decision.end - decision.start + 1;
      return {206,
              {{"Content-Type", std::move(mime_type)},
               {"Content-Length", std::to_string(count)},
               {"Accept-Ranges", "bytes"},
               {"Content-Range", "bytes " + std::to_string(decision.start) + "-" +
                                     std::to_string(decision.end) + "/" + total},
               {"Access-Control-Allow-Origin", "*"}},
              base::byte_source_slice(std::move(content), decision.start, count)};
    }
    case ByteRangeDecision::Kind::Unsatisfiable:
      break;
  }
  // The "*" stands in place of a range, and the total after it tells the client which ranges would
  // fit.
  return {416,
          {{"Content-Type", std::move(mime_type)},
           {"Content-Length", "0"},
           {"Accept-Ranges", "bytes"},
           {"Content-Range", "bytes */" + total},
           {"Access-Control-Allow-Origin", "*"}},
          base::memory_byte_source({})};
}

}  // namespace mendrel::schemes
