// The JSON reader and writer: generic values are nlohmann::json (object keys in
// ascending byte order); typed records are read by field name with the error
// texts every subsystem answers with ("missing field `model`",
// "invalid type: null, expected a string at line 1 column 4", ...), and written
// from the same table of fields (see `Described` below).
//
// A record is read as `json::read_text<AiModelConfig>(text)` (side files, service
// replies: errors end with " at line {l} column {c}", a record field given twice is
// refused) or `json::read_value<AiModelConfig>(value)` (command arguments: no position).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mendrel::json {

using Json = nlohmann::json;

// Compact text without white space; pretty text with a two-space indent. Invalid
// UTF-8 in strings is written as U+FFFD; neither form ever fails.
std::string write_compact(const Json& value);
std::string write_pretty(const Json& value);

// How an error names the value it met: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);

// Bytes that are not UTF-8 become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A position in JSON text; line 0 means the value did not come from text.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Member;

// One value as the record readers see it: parsed from text (with positions, and
// object members in document order with repeated keys kept) or taken from a Json value.
class Node {
 public:
  enum class Kind : std::uint8_t { scalar, array, object };

  static Node from_json(const Json& value);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::scalar && scalar_.is_null(); }
  // The value of a scalar (null, boolean, number, string).
  const Json& scalar() const { return scalar_; }
  const std::vector<Node>& elements() const { return elements_; }
  const std::vector<Member>& members() const { return members_; }
  bool from_text() const { return start_.line != 0; }
  Position start() const { return start_; }

  // The generic value; a key repeated in one object keeps its last value.
  Json to_json() const;
  std::string describe() const;

  // The message, followed by this value's position when it came from text.
  std::string error_here(std::string_view message) const;
  std::string error_at_end(std::string_view message) const;
  std::string invalid_type(std::string_view expected) const;

 private:
  friend class TextParser;
  Kind kind_ = Kind::scalar;
  Json scalar_;
  std::vector<Node> elements_;
  std::vector<Member> members_;
  Position start_;  // the first character (the bracket of an array or object)
  Position end_;    // the last character
};

struct Member {
  std::string key;
  Position key_end;
  Node value;
};

// Appends " at line {l} column {c}" when the position is known.
std::string with_position(std::string_view message, Position position);

inline constexpr int kDefaultMaxDepth = 128;

// Parses one whole JSON text (white space only around it, arrays and objects
// nested at most `max_depth` levels).
Result<Node> parse_node(std::string_view text, int max_depth = kDefaultMaxDepth);
Result<Json> parse(std::string_view text, int max_depth = kDefaultMaxDepth);

// Field readers of the built-in kinds; records are read from their table of fields (below).
Status read_json(const Node& node, std::string& out);
Status read_json(const Node& node, bool& out);
Status read_json(const Node& node, double& out);
Status read_json(const Node& node, Json& out);
template <std::integral T>
requires(!std::same_as<T, bool>) Status read_json(const Node& node, T& out);
template <class T>
Status read_json(const Node& node, std::vector<T>& out);
template <class T>
Status read_json(const Node& node, std::optional<T>& out);
template <class T>
Status read_json(const Node& node, std::map<std::string, T>& out);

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

// Reads a whole text as T: one JSON value with only white space around it.
template <class T>
Result<T> read_text(std::string_view text) {
  auto node = parse_node(text);
  if (!node) return fail(std::move(node.error()));
  T out{};
  if (auto status = read_json(*node, out); !status) return fail(std::move(status.error()));
  return out;
}

// Reads a parsed value as T; its errors carry no position.
template <class T>
Result<T> read_value(const Json& value) {
  T out{};
  if (auto status = read_json(Node::from_json(value), out); !status) {
    return fail(std::move(status.error()));
  }
  return out;
}

// ---- templates of the field readers ----

std::string invalid_integer_value(const Node& node, std::string_view expected);

template <std::integral T>
requires(!std::same_as<T, bool>) Status read_json(const Node& node, T& out) {
  const std::string expected = (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  const Json& value = node.scalar();
  if (node.kind() != Node::Kind::scalar || !value.is_number_integer()) {
    return fail(node.invalid_type(expected));
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return fail(invalid_integer_value(node, expected));
    }
    out = static_cast<T>(number);
    return {};
  }
  const auto number = value.get<std::int64_t>();
  if (!std::in_range<T>(number)) return fail(invalid_integer_value(node, expected));
  out = static_cast<T>(number);
  return {};
}

template <class T>
Status read_json(const Node& node, std::vector<T>& out) {
  if (node.kind() != Node::Kind::array) return fail(node.invalid_type("a sequence"));
  out.clear();
  out.reserve(node.elements().size());
  for (const Node& element : node.elements()) {
    T item{};
    if (auto status = read_json(element, item); !status) return status;
    out.push_back(std::move(item));
  }
  return {};
}

template <class T>
Status read_json(const Node& node, std::optional<T>& out) {
  if (node.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto status = read_json(node, value); !status) return status;
  out = std::move(value);
  return {};
}

template <class T>
Status read_json(const Node& node, std::map<std::string, T>& out) {
  if (node.kind() != Node::Kind::object) return fail(node.invalid_type("a map"));
  out.clear();
  for (const Member& member : node.members()) {
    T value{};
    if (auto status = read_json(member.value, value); !status) return status;
    out.insert_or_assign(member.key, std::move(value));
  }
  return {};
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
