// How the tools read their arguments out of the model's tool input, and the small
// message rules several tools share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

// The largest text a file tool reads from disk or stores: 10 MiB.
inline constexpr std::uint64_t kMaxToolTextBytes = 10485760;

// The arguments text as one JSON value; its "input" member when it has one. Text that
// does not read as JSON gives an empty object.
Json parse_tool_input(std::string_view arguments);

// "Missing required tool input: {key}".
std::string missing_input(std::string_view key);

// A name, path or pattern: a string, trimmed of white space, not empty.
Result<std::string> required_trimmed_text(const Json& input, std::string_view key);
// A text used exactly as given: the first of the keys whose value is a string; the
// error names the last key.
Result<std::string> required_exact_text(const Json& input,
                                        std::initializer_list<std::string_view> keys);
// The member's value when it is a string.
std::optional<std::string> optional_text(const Json& input, std::string_view key);
// The first of the keys whose value is a boolean, else `fallback`.
bool flag(const Json& input, std::initializer_list<std::string_view> keys, bool fallback = false);
// The first of the keys whose value is a non-negative integer written without a
// fraction or exponent.
std::optional<std::uint64_t> count(const Json& input, std::initializer_list<std::string_view> keys);
// Whether the input is an object with that member.
bool has_member(const Json& input, std::string_view key);

// "content is too large ({length} bytes, max 10485760 bytes)" above the limit.
std::optional<std::string> content_size_error(std::uint64_t length);
// "{text}\n{label} exceeded timeout of {ms} ms", without the first line when the text is empty.
std::string format_timeout_message(std::string_view text, std::string_view label,
                                   std::uint64_t timeout_ms);

enum class WorkspaceKind { kNone, kFilesystem, kDatabase };
// "database" and "filesystem" exactly as written; everything else is none.
WorkspaceKind workspace_kind(const ToolContext& context);
std::string_view workspace_kind_name(WorkspaceKind kind);

}  // namespace mendrel::agent::tools
