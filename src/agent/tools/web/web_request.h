// The one GET a web tool sends: 20 s for the response and 20 s more for its body, only
// to addresses on the public internet (checked on every redirect and connected to as
// checked), a body of at most 10 MiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mendrel::agent::tools {

inline constexpr std::uint64_t kWebRequestTimeoutMs = 20000;
inline constexpr std::size_t kMaxWebBodyBytes = 10485760;

struct WebPage {
  int status = 0;
  std::string url;           // after redirects
  std::string content_type;  // empty unless every byte is visible ASCII or a tab
  std::string text;          // the body as UTF-8, invalid bytes as U+FFFD
};

// `tool` names the tool in the time-out and size messages.
Result<WebPage> fetch_web_page(const std::string& url, std::string_view accept,
                               std::string_view user_agent, std::string_view tool);

}  // namespace mendrel::agent::tools
