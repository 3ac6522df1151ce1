#include "main/command_args.h"

#include "platform/json_reader.h"

namespace mendrel::commands {
namespace {

const Json* find_key(const Invocation& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

// The shared first steps: bytes payload and missing key.
Result<const Json*> lookup(const Invocation& call, std::string_view key, bool optional) {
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
  return value;
}

std::string type_error(const Invocation& call, std::string_view key, const Json& found,
                       std::string_view expected) {
  return invalid_args_text(
      call.command, key,
      "invalid type: " + json::describe_value(found) + ", expected " + std::string(expected));
}

Result<std::int64_t> to_i64(const Invocation& call, std::string_view key, const Json& value) {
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
  auto value = lookup(call, key, false);
  if (!value) return fail(value.error());
  if (!(*value)->is_string()) return fail(type_error(call, key, **value, "a string"));
  return (*value)->get<std::string>();
}

Result<bool> arg_bool(const Invocation& call, std::string_view key) {
  auto value = lookup(call, key, false);
  if (!value) return fail(value.error());
  if (!(*value)->is_boolean()) return fail(type_error(call, key, **value, "a boolean"));
  return (*value)->get<bool>();
}

Result<std::int64_t> arg_i64(const Invocation& call, std::string_view key) {
  auto value = lookup(call, key, false);
  if (!value) return fail(value.error());
  return to_i64(call, key, **value);
}

Result<std::vector<std::string>> arg_string_list(const Invocation& call, std::string_view key) {
  auto value = lookup(call, key, false);
  if (!value) return fail(value.error());
  if (!(*value)->is_array()) return fail(type_error(call, key, **value, "a sequence"));
  std::vector<std::string> items;
  for (const auto& item : **value) {
    if (!item.is_string()) return fail(type_error(call, key, item, "a string"));
    items.push_back(item.get<std::string>());
  }
  return items;
}

Result<Json> arg_json(const Invocation& call, std::string_view key) {
  auto value = lookup(call, key, false);
  if (!value) return fail(value.error());
  return **value;
}

Result<std::optional<std::string>> arg_optional_string(const Invocation& call,
                                                       std::string_view key) {
  auto value = lookup(call, key, true);
  if (!value) return fail(value.error());
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::string>();
  if (!(*value)->is_string()) return fail(type_error(call, key, **value, "a string"));
  return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::optional<std::int64_t>> arg_optional_i64(const Invocation& call, std::string_view key) {
  auto value = lookup(call, key, true);
  if (!value) return fail(value.error());
  if (*value == nullptr || (*value)->is_null()) return std::optional<std::int64_t>();
  auto number = to_i64(call, key, **value);
  if (!number) return fail(number.error());
  return std::optional<std::int64_t>(*number);
}

Result<std::optional<Json>> arg_optional_json(const Invocation& call, std::string_view key) {
  auto value = lookup(call, key, true);
  if (!value) return fail(value.error());
  if (*value == nullptr || (*value)->is_null()) return std::optional<Json>();
  return std::optional<Json>(**value);
}

void answer(Invocation& call, const Result<Json>& result) {
  if (result) {
    call.resolve(json::write_compact(*result));
  } else {
    call.reject(Json(result.error()));
  }
}

void answer(Invocation& call, const Status& result) {
  answer(call, result ? Result<Json>(Json(nullptr)) : Result<Json>(fail(result.error())));
}

}  // namespace mendrel::commands
