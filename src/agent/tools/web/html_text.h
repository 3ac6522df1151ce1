// Plain text out of HTML from outside servers: script and style elements and every
// tag removed, character references decoded, white space collapsed. A few regular
// expressions, not a parser: there is no tree and no notion of block elements.
#pragma once

#include <string>
#include <string_view>

namespace mendrel::agent::tools {

// One line of text; every removed tag leaves one space behind.
std::string html_to_text(std::string_view html);
// Hexadecimal ("&#x41;"), decimal ("&#65;") and six named references (amp, lt, gt,
// quot, apos, nbsp as a plain space) decoded in three passes, in that order; other
// names stay as written.
std::string decode_html_entities(std::string_view text);
// The character of a numeric reference's ASCII digits in radix 10 or 16; empty for an
// overflow, a stray digit, a surrogate or a value above U+10FFFF.
std::string decode_numeric_char_ref(std::string_view digits, int radix);

}  // namespace mendrel::agent::tools
