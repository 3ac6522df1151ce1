/*
 * Reads typed values out of the JSON that a model sends as tool arguments, and words the messages
 * that several tools share. parse_tool_input comes first and may give any kind of JSON value; the
 * readers reach it through one lookup that finds no members in a non-object. A value of the wrong
 * kind counts as absent: required readers then fail, optional ones give nothing or the fallback.
 */
#include "agent/tools/tool_input.h"

#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

// The pointer leads into the given input and is valid only while that lives unchanged.
const Json* member(const Json& input, std::string_view key) {
  if (!input.is_object()) return nullptr;
  const auto found = input.find(key);
  return found == input.end() ? nullptr : &*found;
}

}  // namespace

Json parse_tool_input(std::string_view arguments) {
  // The last argument turns exceptions off; a parse failure shows as a discarded value instead.
  Json value = Json::parse(arguments, nullptr, false);
  if (value.is_discarded()) return Json::object();
  if (value.is_object()) {
    // Unwraps one level, whatever the member holds: {"input": {"path": "a"}} gives {"path": "a"},
    // and {"input": null} gives null.
    if (const auto input = value.find("input"); input != value.end()) return *input;
  }
  return value;
}

std::string missing_input(std::string_view key) {
  return "Missing required tool input: " + std::string(key);
}

Result<std::string> required_trimmed_text(const Json& input, std::string_view key) {
  const Json* value = member(input, key);
  if (value == nullptr || !value->is_string()) return fail(missing_input(key));
  std::string trimmed = text::trim_whitespace(value->get_ref<const std::string&>());
  if (trimmed.empty()) return fail(missing_input(key));
  return trimmed;
}

Result<std::string> required_exact_text(const Json& input,
                                        std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    // Nothing is trimmed and an empty string is accepted, unlike in required_trimmed_text.
    if (const Json* value = member(input, key); value != nullptr && value->is_string()) {
      return value->get<std::string>();
    }
  }
  // The list must hold at least one key, or this reads before its start.
  return fail(missing_input(*(keys.end() - 1)));
}

std::optional<std::string> optional_text(const Json& input, std::string_view key) {
  const Json* value = member(input, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool flag(const Json& input, std::initializer_list<std::string_view> keys, bool fallback) {
  for (const auto key : keys) {
    if (const Json* value = member(input, key); value != nullptr && value->is_boolean()) {
      return value->get<bool>();
    }
  }
  return fallback;
}

std::optional<std::uint64_t> count(const Json& input,
                                   std::initializer_list<std::string_view> keys) {
  // An unfit value does not end the search: when the first key holds -5 or 5.0, the next key is
  // still tried.
  for (const auto key : keys) {
    // The reader keeps numbers with a fraction, an exponent or a sign in other kinds.
    if (const Json* value = member(input, key); value != nullptr && value->is_number_unsigned()) {
      return value->get<std::uint64_t>();
    }
  }
  return std::nullopt;
}

bool has_member(const Json& input, std::string_view key) {
  return member(input, key) != nullptr;
}

std::optional<std::string> content_size_error(std::uint64_t length) {
  // The limit itself is allowed: 10485760 passes, 10485761 does not.
  if (length <= kMaxToolTextBytes) return std::nullopt;
  return "content is too large (" + std::to_string(length) + " bytes, max " +
         std::to_string(kMaxToolTextBytes) + " bytes)";
}

std::string format_timeout_message(std::string_view text, std::string_view label,
                                   std::uint64_t timeout_ms) {
  std::string message =
      std::string(label) + " exceeded timeout of " + std::to_string(timeout_ms) + " ms";
  if (text.empty()) return message;
  return std::string(text) + "\n" + message;
}

WorkspaceKind workspace_kind(const ToolContext& context) {
  // An absent type equals neither name and so ends as kNone.
  if (context.workspace_type == "database") return WorkspaceKind::kDatabase;
  if (context.workspace_type == "filesystem") return WorkspaceKind::kFilesystem;
  return WorkspaceKind::kNone;
}

std::string_view workspace_kind_name(WorkspaceKind kind) {
  switch (kind) {
    case WorkspaceKind::kDatabase:
      return "database";
    case WorkspaceKind::kFilesystem:
      return "filesystem";
    case WorkspaceKind::kNone:
      break;
  }
  return "none";
}

}  // namespace mendrel::agent::tools
