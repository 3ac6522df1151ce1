// The application icon as PNG images of several sizes, compiled in from
// resources/icons so the window shows it wherever the program runs from.
#pragma once

#include <string_view>
#include <vector>

namespace mendrel::config {

std::vector<std::string_view> window_icon_pngs();

}  // namespace mendrel::config
