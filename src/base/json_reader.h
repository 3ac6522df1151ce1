// The JSON reader and writer: generic values are nlohmann::json (object keys in
// ascending byte order), JSON text is read into nodes that keep their positions, and
// values are read by type with the error texts every subsystem answers with
// ("invalid type: null, expected a string at line 1 column 4", ...). Records, read
// and written by a table of their fields, are in json_record.h.
//
// A value is read as `json::read_text<T>(text)` (side files, service replies: errors
// end with " at line {l} column {c}") or `json::read_value<T>(value)` (command
// arguments: no position).
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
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

// Field readers of the built-in kinds; records are read from their table of fields
// (json_record.h).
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

}  // namespace mendrel::json
