// Answers of the URI schemes: the short plain-text answers and the byte-range
// rules by which media are served whole or one range at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loopback_server.h"

namespace mendrel::schemes {

using base::ByteSource;
using platform::HttpHeader;
using platform::SchemeRequest;
using platform::SchemeResponse;
using platform::StreamedResponse;

// The form-encoded pairs of a request URL's query; a repeated name keeps its last value.
std::map<std::string, std::string> request_query_pairs(const std::string& request_url);

// The short text answers of both URI schemes.
SchemeResponse plain_text_response(int status, std::string_view text);
SchemeResponse asset_not_found_response();

// False for a value holding a control character other than tab, or DEL.
bool is_valid_header_value(std::string_view text);
// True when every byte is visible ASCII (0x20-0x7E) or a tab.
bool is_visible_ascii_or_tab(std::string_view text);

// What a Range header asks of content of `length` bytes.
struct ByteRangeDecision {
  enum class Kind { Whole, Partial, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t start = 0;  // Partial: first and last byte, inclusive
  std::uint64_t end = 0;
};
ByteRangeDecision decide_byte_range(std::optional<std::string_view> range_header,
                                    std::uint64_t length);

// The whole content, one range of it, or the refusal of the range. Only the
// served slice is ever read from the source.
StreamedResponse byte_range_response(const std::vector<HttpHeader>& request_headers,
                                     std::shared_ptr<ByteSource> content, std::string mime_type);

}  // namespace mendrel::schemes
