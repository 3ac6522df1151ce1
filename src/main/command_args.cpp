/*
 * Turns the JSON arguments of an IPC call into typed C++ values, or into an error text that names
 * the command and the key. The argument readers start at arg_value, which settles bytes payloads
 * and missing keys, then check the JSON type and convert; a failure is passed up unchanged. The
 * pointer arg_value hands out refers into the call's own arguments, so the readers copy what they
 * return. The last two functions go the other way and answer the call.
 */
#include "main/command_args.h"

#include <glib.h>

#include <algorithm>

#include "base/json_reader.h"
#include "base/text.h"

namespace mendrel::commands {
namespace {

// A null pointer means the arguments are not an object or lack the key; a key holding JSON null
// gives a non-null pointer. The pointer is into `call.args`, so it must not outlive the call or a
// change to its arguments.
const Json* find_key(const Invocation& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

}  // namespace

// The shared first steps: bytes payload and missing key.
Result<const Json*> arg_value(const Invocation& call, std::string_view key, bool optional) {
  // Tested before `optional` is looked at, so a bytes payload fails even for a key that may be
  // absent.
  if (call.bytes_payload) {
    return fail(invalid_args_text(call.command, key,
                                  "command " + call.command + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload"));
  }
  const Json* value = find_key(call, key);
  if (value == nullptr && !optional) {
    return fail(
        invalid_args_text(call.command, key,
                          "command " + call.command + " missing required key " + std::string(key)));
  }
  // Null here only when `optional` is true, which is why the required readers dereference it
  // without a test.
  return value;
}

namespace {

// Text that is not UTF-8 cannot reach an operation as text.
Result<std::string> utf8_text(const Invocation& call, std::string_view key, const Json& value) {
  // get_ref needs a JSON string, so callers test is_string first.
  const auto& text = value.get_ref<const std::string&>();
  if (!text::is_utf8_allowing_nul(text)) {
    return fail(
        invalid_args_text(call.command, key, "invalid value: byte array, expected a string"));
  }
  return text;
}

std::string type_error(const Invocation& call, std::string_view key, const Json& found,
                       std::string_view expected) {
  return invalid_args_text(
      call.command, key,
      "invalid type: " + json::describe_value(found) + ", expected " + std::string(expected));
}

Result<std::int64_t> to_i64(const Invocation& call, std::string_view key, const Json& value) {
  // Non-negative integers can be held as unsigned, and is_number_integer holds for those too, so
  // they are kept out here and range-checked below: 9223372036854775807 passes,
  // 9223372036854775808 fails. A float such as 2.0 meets neither test and ends as a type error.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(number);
    return fail(
        invalid_args_text(call.command, key,
                          "invalid value: integer `" + std::to_string(number) + "`, expected i64"));
  }
  return fail(type_error(call, key, value, "i64"));
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

Result<std::string> arg_string(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, false);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(type_error(call, key, **value, "a string"));
  return utf8_text(call, key, **value);
}

Result<bool> arg_bool(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, false);
  if (!value) return fail(value.error());
  if (!(*value)->is_boolean()) return fail(type_error(call, key, **value, "a boolean"));
  return (*value)->get<bool>();
}

Result<std::int64_t> arg_i64(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, false);
  if (!value) return fail(value.error());
  return to_i64(call, key, **value);
}

Result<std::vector<std::string>> arg_string_list(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, false);
  if (!value) return fail(value.error());
  if (!(*value)->is_array()) return fail(type_error(call, key, **value, "a sequence"));
  std::vector<std::string> items;
  for (const auto& item : **value) {
    // One bad item fails the whole list, and the text describes that item, not the array. An empty
    // array gives an empty list.
    if (!item.is_string()) return fail(type_error(call, key, item, "a string"));
    auto text = utf8_text(call, key, item);
    if (!text) return fail(text.error());
    items.push_back(std::move(*text));
  }
  return items;
}

Result<Json> arg_json(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, false);
  if (!value) return fail(value.error());
  return **value;
}

Result<std::optional<std::string>> arg_optional_string(const Invocation& call,
                                                       std::string_view key) {
  auto value = arg_value(call, key, true);
  if (!value) return fail(value.error());
  // The pointer test must come first: an absent key has nothing to dereference.
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return fail(type_error(call, key, **value, "a string"));
  auto text = utf8_text(call, key, **value);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<std::int64_t>> arg_optional_i64(const Invocation& call, std::string_view key) {
  auto value = arg_value(call, key, true);
  if (!value) return fail(value.error());
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::int64_t>();
  // Unlike null, a wrong type or an out-of-range number is still an error, not an absent value.
  auto number = to_i64(call, key, **value);
  if (!number) return fail(number.error());
  return std::optional<std::int64_t>(*number);
}

Result<std::shared_ptr<platform::Window>> take_calling_window(const Invocation& call) {
  // Commands on the worker set run with the window cleared, so this reader fails there.
  if (!call.window) return fail("The calling window no longer exists.");
  return call.window;
}

void resolve_with(Invocation& call, const Json& value) {
  call.resolve(json::write_compact(value));
}

// An error text may carry bytes of a file name that are not UTF-8; the page
// receives them as U+FFFD.
void reject_with(Invocation& call, const std::string& text) {
  call.reject(Json(json::utf8_lossy(text)));
}

}  // namespace mendrel::commands
