// Reading a command's inputs: the calling window and the application handle,
// managed states by type, page arguments by camelCase key, each failure worded
// as the page expects it; and turning an operation's result into the answer.
//
// Every reader has the shape `Result<T>(const Invocation&)`, so a command is a
// list of readers taken in order (see define_command in main/dispatcher.h).
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json_record.h"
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
// The value under `key`; an absent key fails, unless `optional` (then there is none).
Result<const Json*> arg_value(const Invocation& call, std::string_view key, bool optional);

// A record may read itself from the page's value with `Status read_page_value(const
// Json&, T&)`, declared beside it: one the page sends loosely (a member of another
// type counts as absent), or one whose byte array a tree of nodes would multiply.
template <class T>
concept ReadsPageValue = requires(const Json& value, T& out) {
  { read_page_value(value, out) } -> std::same_as<Status>;
};

// A record read by its own page reader, else by its table of fields, failing with
// the reader's own text.
template <class T>
Result<T> read_argument(const Json& value) {
  if constexpr (ReadsPageValue<T>) {
    T out{};
    if (auto read = read_page_value(value, out); !read) return fail(std::move(read.error()));
    return out;
  } else {
    return json::read_value<T>(value);
  }
}

template <class T>
Result<T> arg_record(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, false);
  if (!value) return fail(value.error());
  return read_argument<T>(**value);
}
// Missing or null give no record.
template <class T>
Result<std::optional<T>> arg_optional_record(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, true);
  if (!value) return fail(value.error());
  if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
  auto record = read_argument<T>(**value);
  if (!record) return fail(record.error());
  return std::optional<T>(std::move(*record));
}

template <class T>
Result<std::shared_ptr<T>> take_state(const Invocation& call, std::string_view key) {
  auto state = call.app->try_state<T>();
  if (!state) {
    return fail("state not managed for field `" + std::string(key) + "` on command `" +
                call.command + "`. You must call `.manage()` before using this command");
  }
  return state;
}

// Readers for define_command, one per kind of input. Keys are string literals.
template <auto read>
auto arg_reader(std::string_view key) {
  return [key](const Invocation& call) { return read(call, key); };
}
inline constexpr auto string_arg = &arg_reader<arg_string>;
inline constexpr auto bool_arg = &arg_reader<arg_bool>;
inline constexpr auto i64_arg = &arg_reader<arg_i64>;
inline constexpr auto string_list_arg = &arg_reader<arg_string_list>;
inline constexpr auto optional_string_arg = &arg_reader<arg_optional_string>;
inline constexpr auto optional_i64_arg = &arg_reader<arg_optional_i64>;
template <class T>
inline constexpr auto record_arg = &arg_reader<arg_record<T>>;
template <class T>
inline constexpr auto optional_record_arg = &arg_reader<arg_optional_record<T>>;

// A managed state, found by its type; `key` names it in the error text.
template <class T>
auto state_input(std::string_view key) {
  return [key](const Invocation& call) { return take_state<T>(call, key); };
}

// The window whose page made the call.
Result<std::shared_ptr<platform::Window>> take_calling_window(const Invocation& call);
inline auto calling_window() {
  return &take_calling_window;
}

// The application handle.
inline Result<platform::App*> take_app_handle(const Invocation& call) {
  return call.app;
}
inline auto app_handle() {
  return &take_app_handle;
}

// The JSON form of an operation's value: nothing is null, an optional value is
// the value or null, a record is written from its table of fields (moved from
// when the operation's value is given up).
template <class T>
Json answer_json(T&& value) {
  return json::write_value(std::forward<T>(value));
}

void resolve_with(Invocation& call, const Json& value);
void reject_with(Invocation& call, const std::string& text);

// Answers the call with an operation's result: a value resolves the call with its
// compact JSON text (null for Status), an error text rejects it with that text
// as a JSON string.
template <class T>
void answer(Invocation& call, Result<T>&& result) {
  if (!result) return reject_with(call, result.error());
  if constexpr (std::is_void_v<T>) {
    resolve_with(call, Json(nullptr));
  } else {
    resolve_with(call, answer_json(std::move(*result)));
  }
}

}  // namespace mendrel::commands
