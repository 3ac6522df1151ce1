// The head of an HTTP/1.x request as a server reads it: the request line and
// the header fields, up to the empty line. The body is never part of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace mendrel::platform {

struct HttpRequestHead {
  std::string method;
  std::string target;  // as sent: "/path?query" for the origin form
  std::vector<HttpHeader> headers;

  // The value of the first header of that name (letter case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
  // How many headers of that name there are.
  std::size_t count(std::string_view name) const;
};

// Where the head ends in what has arrived so far: the offset just past its
// empty line, or nothing while it is incomplete.
std::optional<std::size_t> request_head_end(std::string_view received);

// The head, or nothing when it is not a well-formed HTTP/1.0 or 1.1 request head.
std::optional<HttpRequestHead> parse_request_head(std::string_view head);

}  // namespace mendrel::platform
