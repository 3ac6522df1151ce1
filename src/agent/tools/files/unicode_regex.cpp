#include "agent/tools/files/unicode_regex.h"

namespace mendrel::agent::tools {
namespace {

// Class items, usable inside brackets.
constexpr std::string_view kDigitItems = "\\p{Nd}";
constexpr std::string_view kSpaceItems =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}"
    "\\x{205F}\\x{3000}";
constexpr std::string_view kWordItems = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";

std::string_view items_for(char escape) {
  switch (escape) {
    case 'd':
    case 'D':
      return kDigitItems;
    case 's':
    case 'S':
      return kSpaceItems;
    default:
      return kWordItems;
  }
}

void append_class_escape(std::string& out, char escape, bool in_class) {
  const bool negated = escape == 'D' || escape == 'S' || escape == 'W';
  if (escape == 'D') {
    out += "\\P{Nd}";
  } else if (in_class && negated) {
    // A negated set cannot stand inside brackets; the ASCII meaning is kept there.
    out += '\\';
    out += escape;
  } else if (in_class) {
    out += items_for(escape);
  } else {
    out += negated ? "[^" : "[";
    out += items_for(escape);
    out += ']';
  }
}

}  // namespace

std::string translate_unicode_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  bool in_class = false;
  for (std::size_t index = 0; index < pattern.size(); ++index) {
    const char c = pattern[index];
    if (c == '\\' && index + 1 < pattern.size()) {
      const char escape = pattern[++index];
      if (escape == 'Q') {
        // Literal text up to "\\E" (or the end) is copied untouched.
        const auto end = pattern.find("\\E", index + 1);
        const auto stop = end == std::string_view::npos ? pattern.size() : end + 2;
        out.append(pattern.substr(index - 1, stop - (index - 1)));
        index = stop - 1;
        continue;
      }
      if (std::string_view("dDsSwW").find(escape) != std::string_view::npos) {
        append_class_escape(out, escape, in_class);
      } else {
        out += c;
        out += escape;
      }
      continue;
    }
    out += c;
    if (!in_class && c == '[') {
      in_class = true;
      // A "]" right after the opening (or "^") is a member, not the end.
      if (index + 1 < pattern.size() && pattern[index + 1] == '^') out += pattern[++index];
      if (index + 1 < pattern.size() && pattern[index + 1] == ']') out += pattern[++index];
    } else if (in_class && c == '[' && index + 1 < pattern.size() && pattern[index + 1] == ':') {
      // A named class such as [:alpha:] inside brackets.
      const auto end = pattern.find(":]", index + 2);
      if (end != std::string_view::npos) {
        out.append(pattern.substr(index + 1, end + 2 - (index + 1)));
        index = end + 1;
      }
    } else if (in_class && c == ']') {
      in_class = false;
    }
  }
  return out;
}

}  // namespace mendrel::agent::tools
