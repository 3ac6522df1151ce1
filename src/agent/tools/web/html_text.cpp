/*
 * Strips HTML down to one line of text and decodes character references. replace_each does the
 * work of every pass, with patterns compiled once, on first use. html_to_text removes markup
 * before it decodes, so an escaped "&lt;b&gt;" ends up as the visible text "<b>" instead of being
 * dropped as a tag.
 */
#include "agent/tools/web/html_text.h"

#include <glib.h>
#include <re2/re2.h>

#include <cstdint>
#include <functional>

#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

// Every match of `pattern` replaced by what `replacement` makes of its first group (or
// of the whole match); replacements are not scanned again.
std::string replace_each(std::string_view text, const RE2& pattern,
                         const std::function<std::string(std::string_view)>& replacement) {
  if (!pattern.ok()) return std::string(text);
  std::string out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  // RE2 does not count the whole match as a group, hence the + 1: a pattern without groups asks
  // for one piece, any other for two.
  const int group_count = std::min(pattern.NumberOfCapturingGroups() + 1, 2);
  std::size_t position = 0;
  // The <= lets a pattern that can match nothing match once at the very end; the step past an
  // empty match then ends the loop.
  while (position <= text.size() &&
         pattern.Match(input, position, text.size(), RE2::UNANCHORED, groups, group_count)) {
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text.substr(position, start - position));
    const re2::StringPiece& used = group_count == 2 ? groups[1] : groups[0];
    out += replacement(std::string_view(used.data(), used.size()));
    position = start + groups[0].size();
    if (groups[0].empty()) {
      // An empty match moves on by one character.
      if (position < text.size()) out += text[position];
      ++position;
    }
  }
  if (position < text.size()) out.append(text.substr(position));
  return out;
}

std::string space(std::string_view) {
  return " ";
}

std::string named_reference(std::string_view name) {
  const std::string lowered = text::ascii_lowercase(name);
  if (lowered == "amp") return "&";
  if (lowered == "lt") return "<";
  if (lowered == "gt") return ">";
  if (lowered == "quot") return "\"";
  if (lowered == "apos") return "'";
  if (lowered == "nbsp") return " ";
  // Lowercase serves the comparison alone, so "&AMP;" decodes while an unknown "&Copy;" comes back
  // in its own case.
  return "&" + std::string(name) + ";";
}

}  // namespace

std::string decode_numeric_char_ref(std::string_view digits, int radix) {
  if (digits.empty()) return {};
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = radix == 16 ? g_ascii_xdigit_value(c) : g_ascii_digit_value(c);
    if (digit < 0) return {};
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Tested after every digit, so value is below 2^32 before the next multiplication and the
    // 64-bit arithmetic cannot wrap, however long the digits.
    if (value > UINT32_MAX) return {};
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  // g_unichar_to_utf8 writes up to six bytes and no terminator, so the string is built from the
  // returned length.
  char encoded[6];
  const int length = g_unichar_to_utf8(static_cast<gunichar>(value), encoded);
  return std::string(encoded, static_cast<std::size_t>(length));
}

std::string decode_html_entities(std::string_view text) {
  static const RE2 kHexadecimal("&#x([0-9a-fA-F]+);");
  // Any Unicode decimal digit matches; the decoding then refuses what is not ASCII.
  static const RE2 kDecimal(R"(&#(\p{Nd}+);)");
  static const RE2 kNamed("&([a-zA-Z]+);");
  // The order shows in mixed input: "&#x26;lt;" becomes "&lt;" here and "<" in the last pass,
  // whereas "&amp;lt;" stops at "&lt;".
  std::string out = replace_each(text, kHexadecimal, [](std::string_view digits) {
    return decode_numeric_char_ref(digits, 16);
  });
  out = replace_each(out, kDecimal,
                     [](std::string_view digits) { return decode_numeric_char_ref(digits, 10); });
  return replace_each(out, kNamed, named_reference);
}

std::string html_to_text(std::string_view html) {
  static const RE2 kScript(R"((?is)<script[\s\S]*?</script>)");
  static const RE2 kStyle(R"((?is)<style[\s\S]*?</style>)");
  static const RE2 kTag(R"((?is)<[^>]+>)");
  // Scripts and styles go first, as whole elements; the tag pass alone would leave their source
  // behind as text.
  std::string out = replace_each(html, kScript, space);
  out = replace_each(out, kStyle, space);
  out = replace_each(out, kTag, space);
  return text::collapse_whitespace(decode_html_entities(out));
}

}  // namespace mendrel::agent::tools
