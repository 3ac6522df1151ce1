// Text helpers shared by every room: Unicode white space, UTF-8 validity, letter case.
#pragma once

#include <string>
#include <string_view>

namespace mendrel::text {

std::string trim_whitespace(std::string_view text);
// The text split at white-space runs and joined with one space: no white space at
// the ends, no line breaks. Bytes that are not UTF-8 are kept as they are.
std::string collapse_whitespace(std::string_view text);
// Whether the character has the White_Space property.
bool is_white_space(unsigned int c);
// Whether the bytes are valid UTF-8 without NUL bytes (GLib's rule for a counted text).
bool is_utf8(std::string_view bytes);
// Whether the bytes are valid UTF-8, NUL bytes allowed (JSON text and file contents may hold them).
bool is_utf8_allowing_nul(std::string_view bytes);
// The UTF-8 text in lower case, by Unicode's case mapping ("ÄB.MD" gives "äb.md").
std::string lowercase(std::string_view text);
// Only the ASCII letters in lower case; every other byte is kept ("ÄB.MD" gives "Äb.md").
// For keys, names and extensions compared with ASCII words, whatever their bytes.
std::string ascii_lowercase(std::string_view text);

}  // namespace mendrel::text
