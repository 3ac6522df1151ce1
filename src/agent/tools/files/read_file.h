// read_file: a window of whole lines of one workspace text file, and the guarded
// text read every disk file tool goes through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_call.h"
#include "base/result.h"
#include "database/database.h"

namespace mendrel::agent::tools {

// The bytes of an open file up to its end or one byte past `limit`, whichever comes
// first; `expected` sizes the first buffer.
Result<std::string> read_at_most(int fd, std::size_t expected, std::size_t limit);

// At most 10 MiB of valid UTF-8 without a NUL byte; never reads past the limit.
Result<std::string> read_tool_text_file(const std::filesystem::path& path);

// Lines cut at LF, a CR before the LF dropped; text after the last LF is a line
// only when it is not empty.
std::vector<std::string_view> split_text_lines(std::string_view text);

Result<Json> read_file_tool(const Json& input, const ToolContext& context, const AppState& state);

}  // namespace mendrel::agent::tools
