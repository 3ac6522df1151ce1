// Reading a command's inputs: managed states by type, page arguments by
// camelCase key, each failure worded as the page expects it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace mendrel::commands {

using platform::Invocation;
using platform::Json;

// The outer text of every argument failure.
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);

Result<std::string> arg_string(const Invocation& call, std::string_view key);
Result<bool> arg_bool(const Invocation& call, std::string_view key);
Result<std::int64_t> arg_i64(const Invocation& call, std::string_view key);
Result<std::vector<std::string>> arg_string_list(const Invocation& call, std::string_view key);
// Any JSON value, null included; the key must be present.
Result<Json> arg_json(const Invocation& call, std::string_view key);
// Missing or null give no value.
Result<std::optional<std::string>> arg_optional_string(const Invocation& call,
                                                       std::string_view key);
Result<std::optional<std::int64_t>> arg_optional_i64(const Invocation& call, std::string_view key);
Result<std::optional<Json>> arg_optional_json(const Invocation& call, std::string_view key);

template <class T>
Result<std::shared_ptr<T>> take_state(const Invocation& call, std::string_view key) {
  auto state = call.app->try_state<T>();
  if (!state) {
    return fail("state not managed for field `" + std::string(key) + "` on command `" +
                call.command + "`. You must call `.manage()` before using this command");
  }
  return state;
}

// Answers the call: a JSON value resolves with its compact text, an error text
// rejects with that text as a JSON string.
void answer(Invocation& call, const Result<Json>& result);
void answer(Invocation& call, const Status& result);

}  // namespace mendrel::commands
