// Typed records: a record names its fields once, in a table that both reads it by
// field name (with the texts "missing field `model`", "duplicate field `id`", ...;
// a record field given twice is refused) and writes it (see `Described` below).
//
// A record is read as `json::read_text<AiModelConfig>(text)` or
// `json::read_value<AiModelConfig>(value)` (json_reader.h) and written as
// `Json(record)`.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_reader.h"

namespace mendrel::json {

// ---- records: one table of fields, read and written ----

// How a field's key is read and written. A record may be read in its object form
// (fields by key; undeclared keys skipped, a key given twice refused) or its array
// form (fields by position, in table order).
enum class Presence : std::uint8_t {
  required,   // read: the key must be present; written always
  defaulted,  // read: absent gives the value of a default-made record; written always
  optional,   // std::optional; read: absent or null give none; written only when set
  nullable,   // std::optional; read: absent or null give none; written as null when none
};

template <class Record, class Member, Presence kind>
struct Field {
  using record_type = Record;
  std::string_view key;
  Member Record::*member;
  static constexpr Presence presence = kind;
};

template <class R, class M>
constexpr Field<R, M, Presence::required> required(std::string_view key, M R::*member) {
  return {key, member};
}
template <class R, class M>
constexpr Field<R, M, Presence::defaulted> defaulted(std::string_view key, M R::*member) {
  return {key, member};
}
template <class R, class M>
constexpr Field<R, std::optional<M>, Presence::optional> optional(std::string_view key,
                                                                  std::optional<M> R::*member) {
  return {key, member};
}
template <class R, class M>
constexpr Field<R, std::optional<M>, Presence::nullable> nullable(std::string_view key,
                                                                  std::optional<M> R::*member) {
  return {key, member};
}

// A record's name (for error texts) and its fields in declaration order.
template <class Record, class... Fields>
struct RecordFields {
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class First, class... Rest>
constexpr auto record(std::string_view name, First first, Rest... rest) {
  using Record = typename First::record_type;
  static_assert((std::is_same_v<Record, typename Rest::record_type> && ...));
  return RecordFields<Record, First, Rest...>{name, {first, rest...}};
}

// A record type names its keys once, in a static member function that both the
// reader and the writer use:
//
//   struct AiModelConfig {
//     std::string base_url;
//     std::int64_t context_window = 128000;
//     std::optional<std::string> organization;
//
//     static constexpr auto json_fields() {
//       using R = AiModelConfig;
//       return json::record("AiModelConfig", json::required("baseUrl", &R::base_url),
//                           json::defaulted("contextWindow", &R::context_window),
//                           json::optional("organization", &R::organization));
//     }
//   };
//
// and is read with read_text / read_value and written with `Json(record)` or
// write_record, as an object (keys in ascending byte order).
template <class T>
concept Described = requires {
  T::json_fields();
};

template <class T>
concept DescribedValue = Described<std::remove_cvref_t<T>>;

template <Described T>
Status read_record(const Node& node, T& out);
// A record given as an rvalue moves its strings and lists into the JSON
// instead of copying them (a large tree would otherwise be built twice).
template <DescribedValue T>
Json write_record(T&& value);
// A value as JSON: an optional one is the value or null, a record is written
// from its table of fields, a list element by element, anything else goes
// through nlohmann::json.
template <class T>
Json write_value(T&& value);

// Calls `visit(key, member)` for each field of the record, in table order: for
// readers with rules of their own.
template <Described T, class Visit>
void for_each_field(T& record, Visit&& visit);

// A record's reader, unless its type declares a reader of its own that checks more
// and calls read_record.
template <Described T>
Status read_json(const Node& node, T& out) {
  return read_record(node, out);
}

// ---- templates of the records ----

std::string duplicate_field_error(const Member& member);
std::string missing_field_error(const Node& node, std::string_view key);
std::string invalid_record_length(const Node& node, std::size_t given, std::string_view name,
                                  std::size_t count);
std::string surplus_elements_error(const Node& node, std::size_t count);

namespace detail {

template <class Tuple, class Step>
bool each_field(const Tuple& fields, Step&& step) {
  return std::apply(
      [&](const auto&... field) {
        std::size_t index = 0;
        return (step(index++, field) && ...);
      },
      fields);
}

template <class T, class F>
void settle_absent(T& out, const F& field) {
  if constexpr (F::presence == Presence::defaulted) {
    static const T defaults{};
    out.*field.member = defaults.*field.member;
  } else {
    (out.*field.member).reset();
  }
}

template <class T, class Fields>
Status read_record_object(const Node& node, const Fields& table, T& out) {
  constexpr std::size_t count = std::tuple_size_v<decltype(table.fields)>;
  std::array<bool, count> seen{};
  Status status;
  for (const Member& member : node.members()) {
    each_field(table.fields, [&](std::size_t i, const auto& field) {
      if (field.key != member.key) return true;
      if (seen[i]) {
        status = fail(duplicate_field_error(member));
      } else {
        seen[i] = true;
        status = read_json(member.value, out.*field.member);
      }
      return false;
    });
    if (!status) return status;
  }
  each_field(table.fields, [&](std::size_t i, const auto& field) {
    if (seen[i]) return true;
    if constexpr (std::decay_t<decltype(field)>::presence == Presence::required) {
      status = fail(missing_field_error(node, field.key));
      return false;
    } else {
      settle_absent(out, field);
      return true;
    }
  });
  return status;
}

template <class T, class Fields>
Status read_record_array(const Node& node, const Fields& table, T& out) {
  constexpr std::size_t count = std::tuple_size_v<decltype(table.fields)>;
  const auto& elements = node.elements();
  Status status;
  each_field(table.fields, [&](std::size_t i, const auto& field) {
    if (i < elements.size()) {
      status = read_json(elements[i], out.*field.member);
      return status.has_value();
    }
    if constexpr (std::decay_t<decltype(field)>::presence == Presence::defaulted) {
      settle_absent(out, field);
      return true;
    } else {
      status = fail(invalid_record_length(node, i, table.name, count));
      return false;
    }
  });
  if (!status) return status;
  if (elements.size() > count) return fail(surplus_elements_error(node, count));
  return {};
}

template <class T>
inline constexpr bool is_movable_list = false;
template <class T, class A>
inline constexpr bool is_movable_list<std::vector<T, A>> = !std::is_same_v<T, bool>;

}  // namespace detail

template <class T>
Json write_value(T&& value) {
  using Value = std::remove_cvref_t<T>;
  if constexpr (requires {
                  value.has_value();
                  *value;
                }) {
    return value ? write_value(*std::forward<T>(value)) : Json(nullptr);
  } else if constexpr (detail::is_movable_list<Value> && !std::is_lvalue_reference_v<T>) {
    Json list = Json::array();
    auto& items = list.get_ref<Json::array_t&>();
    items.reserve(value.size());
    for (auto& item : value) items.push_back(write_value(std::move(item)));
    return list;
  } else {
    return Json(std::forward<T>(value));
  }
}

template <Described T, class Visit>
void for_each_field(T& record, Visit&& visit) {
  static constexpr auto table = T::json_fields();
  detail::each_field(table.fields, [&](std::size_t, const auto& field) {
    visit(field.key, record.*field.member);
    return true;
  });
}

template <Described T>
Status read_record(const Node& node, T& out) {
  static constexpr auto table = T::json_fields();
  switch (node.kind()) {
    case Node::Kind::object:
      return detail::read_record_object(node, table, out);
    case Node::Kind::array:
      return detail::read_record_array(node, table, out);
    default:
      return fail(node.invalid_type("struct " + std::string(table.name)));
  }
}

template <DescribedValue T>
Json write_record(T&& value) {
  static constexpr auto table = std::remove_cvref_t<T>::json_fields();
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  detail::each_field(table.fields, [&](std::size_t, const auto& field) {
    auto&& member = std::forward<T>(value).*field.member;
    using MemberRef = decltype(member);
    constexpr Presence presence = std::decay_t<decltype(field)>::presence;
    if constexpr (presence == Presence::optional) {
      if (member) members.emplace(field.key, write_value(*std::forward<MemberRef>(member)));
    } else {
      members.emplace(field.key, write_value(std::forward<MemberRef>(member)));
    }
    return true;
  });
  return out;
}

}  // namespace mendrel::json

// Described records convert to Json wherever nlohmann::json takes a value:
// `Json(record)`, a list of records, a record inside an initializer list.
namespace nlohmann {
template <mendrel::json::Described T>
struct adl_serializer<T, void> {
  template <class Value>
  static void to_json(mendrel::json::Json& out, Value&& value) {
    out = mendrel::json::write_record(std::forward<Value>(value));
  }
};
}  // namespace nlohmann
