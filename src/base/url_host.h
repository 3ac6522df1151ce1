// The host parser of URLs, kept apart from the rest of the URL parser.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace mendrel::url {

// The serialised host ("example.com", "127.0.0.1", "[::1]", or an opaque host of a
// non-special scheme, percent-encoded), or the failure text.
Result<std::string> parse_host(std::string_view input, bool is_special);

}  // namespace mendrel::url
