// RE2 reads \d, \s and \w as ASCII classes; the search tool gives them their Unicode
// meaning (decimal digits, White_Space, and letters, marks, digits and connector
// punctuation) by rewriting them before compiling. \b stays ASCII, as RE2 has it.
#pragma once

#include <string>
#include <string_view>

namespace mendrel::agent::tools {

std::string translate_unicode_classes(std::string_view pattern);

}  // namespace mendrel::agent::tools
