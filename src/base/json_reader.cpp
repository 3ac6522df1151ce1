/*
 * Turns JSON text into a tree of nodes that remember line and column, and turns such trees into
 * generic values, typed values and error texts. One forward pass of recursive descent fills each
 * node as it goes; the first failure returns up the whole chain with its message and position
 * already composed. Generic values can enter the same tree without positions, so the typed readers
 * at the end serve both sources and their messages simply lack the suffix. Invalid UTF-8 and lone
 * surrogates are replaced rather than refused, both when text is read and when it is written.
 */
#include "base/json_reader.h"

#include <charconv>
#include <cmath>

namespace mendrel::json {
namespace {

std::string format_float(double value) {
  // to_chars would also spell these values, but the ".0" step below would then turn "inf" into
  // "inf.0", so they leave early.
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
  // Shortest round-trip digits, without an exponent, always with a decimal point.
  char buffer[400];
  // Fixed notation needs 309 digits for the largest double and under 330 characters for the
  // tiniest ones, so 400 bytes hold any finite value.
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(value);
  // Keeps a whole float distinguishable from an integer in messages: 1.0 comes out of to_chars as
  // "1" and leaves as "1.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0.
std::size_t utf8_sequence_length(std::string_view bytes) {
  // Reads through unsigned char, since plain char may be signed and bytes from 0x80 up would then
  // compare as negative. `bytes` must not be empty: the lead byte is read before any size check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds for the second byte alone; later bytes take the full 0x80 to 0xBF. Some leads narrow
  // them: E0 80 80 would be an overlong form of U+0000, and F4 90 80 80 would lie beyond U+10FFFF.
  // Leads C0 and C1 could start nothing but overlong forms and fall through to 0.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Splits the code into six-bit groups from the low end, the lead byte taking what remains. U+20AC
// gives 0x20AC >> 12 = 2, then 0x02 and 0x2C, so the bytes are E2 82 AC. Surrogates are not
// checked here; callers must replace them first.
void append_code_point(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Whether a number too small for a double (it then reads as zero) rather than too large.
bool is_underflow(std::string_view digits) {
  if (digits.find("e-") != std::string_view::npos || digits.find("E-") != std::string_view::npos) {
    return true;
  }
  if (digits.starts_with('-')) digits.remove_prefix(1);
  return digits.starts_with('0');
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// Steps one byte past a bad start and tries again, so a cut sequence yields one U+FFFD per byte:
// E2 82 followed by 'A' becomes two replacements and then 'A'. The result can be up to three times
// as long as the input, so the reserve is just a starting size.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0) {
      out += kReplacement;
      bytes.remove_prefix(1);
    } else {
      out += bytes.substr(0, length);
      bytes.remove_prefix(length);
    }
  }
  return out;
}

std::string write_compact(const Json& value) {
  // -1 asks for no line breaks or indent, and false leaves non-ASCII characters as they are
  // instead of escaping them. Without the replace handler, dump would throw on invalid UTF-8.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string write_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // The library stores non-negative parsed integers as unsigned, so they need their own case:
    // 18446744073709551615 would not survive a trip through int64.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      // Written as JSON, so quotes and control characters inside the string show up escaped and
      // the message stays on one line.
      return "string " + write_compact(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string with_position(std::string_view message, Position position) {
  std::string text(message);
  if (position.line != 0) {
    text +=
        " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
  }
  return text;
}

// ---- Node ----

Node Node::from_json(const Json& value) {
  Node node;
  if (value.is_array()) {
    node.kind_ = Kind::array;
    node.elements_.reserve(value.size());
    for (const auto& element : value) node.elements_.push_back(from_json(element));
  } else if (value.is_object()) {
    node.kind_ = Kind::object;
    node.members_.reserve(value.size());
    for (const auto& [key, member] : value.items()) {
      node.members_.push_back({key, {}, from_json(member)});
    }
  } else {
    node.scalar_ = value;
  }
  return node;
}

Json Node::to_json() const {
  switch (kind_) {
    case Kind::array: {
      Json array = Json::array();
      for (const Node& element : elements_) array.push_back(element.to_json());
      return array;
    }
    case Kind::object: {
      Json object = Json::object();
      // Assignment by key rather than insertion, so a later duplicate overwrites the earlier one:
      // {"a":1,"a":2} gives a = 2.
      for (const Member& member : members_) object[member.key] = member.value.to_json();
      return object;
    }
    default:
      return scalar_;
  }
}

std::string Node::describe() const {
  switch (kind_) {
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    default:
      return describe_value(scalar_);
  }
}

std::string Node::error_here(std::string_view message) const {
  // A scalar is reported at its last character and a container at its opening bracket. For the
  // text null, the position is column 4; for [1,2], it is column 1.
  return with_position(message, kind_ == Kind::scalar ? end_ : start_);
}

std::string Node::error_at_end(std::string_view message) const {
  return with_position(message, end_);
}

std::string Node::invalid_type(std::string_view expected) const {
  return error_here("invalid type: " + describe() + ", expected " + std::string(expected));
}

// For an integer of the right kind that does not fit the target type, as opposed to invalid_type:
// 300 read into an 8-bit unsigned gives "invalid value: integer `300`, expected u8".
std::string invalid_integer_value(const Node& node, std::string_view expected) {
  return node.error_here("invalid value: " + node.describe() + ", expected " +
                         std::string(expected));
}

// ---- the text parser ----

class TextParser {
 public:
  // The text is held as a view and must outlive the parser; the nodes own copies of their strings.
  // The cursor is never reset, so one parser serves one document.
  TextParser(std::string_view text, int max_depth) : text_(text), max_depth_(max_depth) {}

  Result<Node> parse_document() {
    Node node;
    if (auto status = parse_value(node, 0); !status) return fail(std::move(status.error()));
    skip_whitespace();
    // The top-level value may end before the text does: "1 2" parses 1 and then fails here at
    // column 3.
    if (index_ < text_.size()) return fail(error_at(index_, "trailing characters"));
    return node;
  }

 private:
  // Valid just for an index on the current line, because it pairs line_ with line_start_ as they
  // stand now. Columns start at 1 and count bytes, not characters.
  Position position_of(std::size_t index) const {
    return {line_, static_cast<std::uint32_t>(index - line_start_ + 1)};
  }
  std::string error_at(std::size_t index, std::string_view message) const {
    return with_position(message, position_of(index));
  }
  // At the end of the text the position is that of its last character.
  std::string error_at_eof(std::string_view message) const {
    return with_position(message, {line_, static_cast<std::uint32_t>(text_.size() - line_start_)});
  }
  std::string error_at_peek(std::string_view message, std::string_view eof_message) const {
    return index_ < text_.size() ? error_at(index_, message) : error_at_eof(eof_message);
  }

  // The one place that counts lines. That suffices because a raw newline inside a string is
  // refused as a control character, and no other token can contain one.
  void skip_whitespace() {
    while (index_ < text_.size()) {
      const char c = text_[index_];
      if (c == '\n') {
        ++line_;
        line_start_ = index_ + 1;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        return;
      }
      ++index_;
    }
  }

  bool at_end() const { return index_ >= text_.size(); }
  char peek() const { return text_[index_]; }

  Status parse_value(Node& node, int depth) {
    skip_whitespace();
    if (at_end()) return fail(error_at_eof("EOF while parsing a value"));
    node.start_ = position_of(index_);
    const char c = peek();
    Status status;
    if (c == '[' || c == '{') {
      // Depth counts open brackets, the outermost being 1: a limit of 1 accepts [1] and refuses
      // [[1]]. The check bounds the recursion here and also that of to_json on the finished tree.
      if (depth + 1 > max_depth_) return fail(error_at(index_, "recursion limit exceeded"));
      status = c == '[' ? parse_array(node, depth + 1) : parse_object(node, depth + 1);
    } else if (c == '"') {
      std::string text;
      status = parse_string(text);
      if (status) node.scalar_ = std::move(text);
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      status = parse_number(node.scalar_);
    } else if (c == 'n') {
      // Nothing to store: a fresh node's scalar_ is already null. This relies on callers passing a
      // newly made node.
      status = parse_literal("null");
    } else if (c == 't') {
      status = parse_literal("true");
      node.scalar_ = true;
    } else if (c == 'f') {
      status = parse_literal("false");
      node.scalar_ = false;
    } else {
      return fail(error_at(index_, "expected value"));
    }
    if (!status) return status;
    // Must run before any more white space is skipped; index_ - 1 is then the value's last
    // character and still on the current line.
    node.end_ = position_of(index_ - 1);
    return {};
  }

  // Stops at the end of the word without looking further, so "nullx" passes here and the caller
  // rejects the x. "nulx" fails at column 4.
  Status parse_literal(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return fail(error_at_eof("EOF while parsing a value"));
      if (peek() != expected) return fail(error_at(index_, "expected ident"));
      ++index_;
    }
    return {};
  }

  Status parse_array(Node& node, int depth) {
    node.kind_ = Node::Kind::array;
    ++index_;  // [
    skip_whitespace();
    if (at_end()) return fail(error_at_eof("EOF while parsing a list"));
    if (peek() == ']') {
      ++index_;
      return {};
    }
    while (true) {
      Node element;
      if (auto status = parse_value(element, depth); !status) return status;
      node.elements_.push_back(std::move(element));
      skip_whitespace();
      if (at_end()) return fail(error_at_eof("EOF while parsing a list"));
      if (peek() == ']') {
        ++index_;
        return {};
      }
      if (peek() != ',') return fail(error_at(index_, "expected `,` or `]`"));
      ++index_;
      skip_whitespace();
      // Caught here for a clearer message, as parse_value would say "expected value" for the
      // bracket. At the end of the text the loop goes on and parse_value reports the EOF.
      if (!at_end() && peek() == ']') return fail(error_at(index_, "trailing comma"));
    }
  }

  Status parse_object(Node& node, int depth) {
    node.kind_ = Node::Kind::object;
    ++index_;  // {
    skip_whitespace();
    if (at_end()) return fail(error_at_eof("EOF while parsing an object"));
    if (peek() == '}') {
      ++index_;
      return {};
    }
    while (true) {
      // peek needs no end test: both ways into this line, from before the loop and from its last
      // step, have just ruled out the end of the text.
      if (peek() != '"') return fail(error_at(index_, "key must be a string"));
      Member member;
      if (auto status = parse_string(member.key); !status) return status;
      // The closing quote of the key; it has to be taken before white space is skipped, which
      // could move to another line.
      member.key_end = position_of(index_ - 1);
      skip_whitespace();
      if (at_end()) return fail(error_at_eof("EOF while parsing an object"));
      if (peek() != ':') return fail(error_at(index_, "expected `:`"));
      ++index_;
      if (auto status = parse_value(member.value, depth); !status) return status;
      node.members_.push_back(std::move(member));
      skip_whitespace();
      if (at_end()) return fail(error_at_eof("EOF while parsing an object"));
      if (peek() == '}') {
        ++index_;
        return {};
      }
      if (peek() != ',') return fail(error_at(index_, "expected `,` or `}`"));
      ++index_;
      skip_whitespace();
      if (at_end()) return fail(error_at_eof("EOF while parsing a value"));
      if (peek() == '}') return fail(error_at(index_, "trailing comma"));
    }
  }

  // Four hexadecimal digits of a \u escape.
  Result<std::uint32_t> parse_hex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail(error_at_eof("EOF while parsing a string"));
      const char c = peek();
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return fail(error_at(index_, "invalid escape"));
      }
      code = code * 16 + digit;
      ++index_;
    }
    return code;
  }

  // A \u escape (the backslash and 'u' already consumed); lone surrogates become U+FFFD.
  Status parse_unicode_escape(std::string& out) {
    auto code = parse_hex4();
    if (!code) return fail(std::move(code.error()));
    if (*code >= 0xD800 && *code <= 0xDBFF && index_ + 1 < text_.size() && text_[index_] == '\\' &&
        text_[index_ + 1] == 'u') {
      // Remembers where the second escape starts, in case it turns out not to be a low surrogate.
      // If its hex digits are malformed, the whole string fails instead.
      const std::size_t saved = index_;
      index_ += 2;
      auto low = parse_hex4();
      if (!low) return fail(std::move(low.error()));
      if (*low >= 0xDC00 && *low <= 0xDFFF) {
        // Each half carries ten bits above 0x10000. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600; the largest pair gives 0x10FFFF.
        append_code_point(out, 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00));
        return {};
      }
      index_ = saved;  // the second escape stands on its own
    }
    if (*code >= 0xD800 && *code <= 0xDFFF) {
      out += kReplacement;
    } else {
      append_code_point(out, *code);
    }
    return {};
  }

  Status parse_string(std::string& out) {
    ++index_;  // opening quote
    while (true) {
      const std::size_t run_start = index_;
      // The cast keeps bytes from 0x80 up inside the run where char is signed. A run stops at
      // ASCII bytes or the end of the text, so cutting there never splits a valid UTF-8 sequence
      // before utf8_lossy sees it.
      while (!at_end() && peek() != '"' && peek() != '\\' &&
             static_cast<unsigned char>(peek()) >= 0x20) {
        ++index_;
      }
      out += utf8_lossy(text_.substr(run_start, index_ - run_start));
      if (at_end()) return fail(error_at_eof("EOF while parsing a string"));
      const char c = peek();
      if (c == '"') {
        ++index_;
        return {};
      }
      if (c != '\\') {
        return fail(
            error_at(index_, "control character (\\u0000-\\u001F) found while parsing a string"));
      }
      ++index_;
      if (at_end()) return fail(error_at_eof("EOF while parsing a string"));
      const char escape = peek();
      ++index_;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (auto status = parse_unicode_escape(out); !status) return status;
          break;
        default:
          // index_ has already moved past the escape letter, hence the step back to point at it.
          return fail(error_at(index_ - 1, "invalid escape"));
      }
    }
  }

  bool peek_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  // Digits after '.' or an exponent sign: at least one is required.
  Status expect_digits() {
    if (!peek_digit()) return fail(error_at_peek("invalid number", "EOF while parsing a value"));
    while (peek_digit()) ++index_;
    return {};
  }

  Status parse_number(Json& out) {
    const std::size_t begin = index_;
    const bool negative = peek() == '-';
    if (negative) ++index_;
    if (!peek_digit()) return fail(error_at_peek("invalid number", "EOF while parsing a value"));
    if (peek() == '0') {
      ++index_;
      // A leading zero must stand alone: "01" fails at column 2, while "0", "0.5" and "0e1" pass.
      if (peek_digit()) return fail(error_at(index_, "invalid number"));
    } else {
      while (peek_digit()) ++index_;
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++index_;
      if (auto status = expect_digits(); !status) return status;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++index_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++index_;
      if (auto status = expect_digits(); !status) return status;
    }
    const std::string_view digits = text_.substr(begin, index_ - begin);
    if (!is_float) {
      // Integers that fit 64 bits stay integers; larger ones read as floating point.
      if (negative) {
        std::int64_t value = 0;
        auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Failure here means the digits exceed 64 bits, and control falls through to the
        // floating-point reading: 18446744073709551616 becomes a double, which the integer readers
        // then refuse as a wrong type. "-0" succeeds as the integer 0 and loses its sign.
        if (error == std::errc() && ptr == digits.data() + digits.size()) {
          out = value;
          return {};
        }
      } else {
        std::uint64_t value = 0;
        auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc() && ptr == digits.data() + digits.size()) {
          out = value;
          return {};
        }
      }
    }
    double value = 0;
    auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range && is_underflow(digits)) {
      // The sign survives in the float case: -1e-400 reads as -0.0.
      out = negative ? -0.0 : 0.0;
      return {};
    }
    if (error != std::errc() || !std::isfinite(value)) {
      // Reports the number's last character: 1e400 fails at column 5.
      return fail(error_at(index_ - 1, "number out of range"));
    }
    out = value;
    return {};
  }

  std::string_view text_;
  int max_depth_;
  std::size_t index_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
};

Result<Node> parse_node(std::string_view text, int max_depth) {
  return TextParser(text, max_depth).parse_document();
}

Result<Json> parse(std::string_view text, int max_depth) {
  auto node = parse_node(text, max_depth);
  if (!node) return fail(std::move(node.error()));
  // Positions and repeated keys are lost from here on; callers needing either must keep the node.
  return node->to_json();
}

// ---- field readers ----

Status read_json(const Node& node, std::string& out) {
  // A container's scalar_ stays null, so reading it is harmless and the type test alone already
  // fails; the kind test states the requirement outright.
  if (!node.scalar().is_string() || node.kind() != Node::Kind::scalar) {
    return fail(node.invalid_type("a string"));
  }
  out = node.scalar().get<std::string>();
  return {};
}

Status read_json(const Node& node, bool& out) {
  if (!node.scalar().is_boolean() || node.kind() != Node::Kind::scalar) {
    return fail(node.invalid_type("a boolean"));
  }
  out = node.scalar().get<bool>();
  return {};
}

Status read_json(const Node& node, double& out) {
  // Integers are accepted as well and converted, so those beyond 2^53 may round: 9007199254740993
  // reads as 9007199254740992.
  if (!node.scalar().is_number() || node.kind() != Node::Kind::scalar) {
    return fail(node.invalid_type("f64"));
  }
  out = node.scalar().get<double>();
  return {};
}

Status read_json(const Node& node, Json& out) {
  // Takes any kind of value, null included, and so cannot fail.
  out = node.to_json();
  return {};
}

// ---- records ----

}  // namespace mendrel::json
