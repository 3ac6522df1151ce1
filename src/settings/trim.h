// Trimming of Unicode white space (the White_Space property) at both ends of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace mendrel::settings {

std::string trim_whitespace(std::string_view text);
// The text split at white-space runs and joined with one space: no white space at
// the ends, no line breaks. Bytes that are not UTF-8 are kept as they are.
std::string collapse_whitespace(std::string_view text);
// Whether the character has the White_Space property.
bool is_white_space(unsigned int c);

}  // namespace mendrel::settings
