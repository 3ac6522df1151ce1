// WebFetch: one web page fetched and turned into a short digest shaped by the
// model's prompt (its title, a summary-sized excerpt, or a preview).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

Result<Json> web_fetch_tool(const Json& input);

// "Fetched {url}\n{body}", the body chosen by the prompt's words.
std::string web_fetch_result_text(std::string_view final_url, std::string_view prompt,
                                  std::string_view content_text, std::string_view body,
                                  std::string_view content_type);

// The first `max_characters` characters, trailing white space dropped, then "...".
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_characters);

}  // namespace mendrel::agent::tools
