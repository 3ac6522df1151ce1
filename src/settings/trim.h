// Trimming of Unicode white space (the White_Space property) at both ends of UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace mendrel::settings {

std::string trim_whitespace(std::string_view text);
// Whether the character has the White_Space property.
bool is_white_space(unsigned int c);

}  // namespace mendrel::settings
