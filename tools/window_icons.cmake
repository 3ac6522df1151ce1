# The application icon's PNG sizes become byte arrays for the window (resources/icons,
# rendered from resources/icon.svg), written to WINDOW_ICON_SOURCE; WINDOW_ICON_PNGS
# lists the images. Configuring again follows a changed image.
file(GLOB WINDOW_ICON_PNGS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/icons/*.png)
set(WINDOW_ICON_ARRAYS "")
set(WINDOW_ICON_VIEWS "")
set(icon_index 0)
foreach(png ${WINDOW_ICON_PNGS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${png})
  file(READ ${png} png_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," png_bytes "${png_hex}")
  string(APPEND WINDOW_ICON_ARRAYS "const unsigned char kIcon${icon_index}[] = {${png_bytes}};\n")
  string(APPEND WINDOW_ICON_VIEWS "      as_view(kIcon${icon_index}),\n")
  math(EXPR icon_index "${icon_index} + 1")
endforeach()
set(WINDOW_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/window_icons.cpp)
file(CONFIGURE OUTPUT ${WINDOW_ICON_SOURCE} CONTENT [[
// Generated from resources/icons by CMake. Do not edit.
#include "config/window_icons.h"

namespace mendrel::config {
namespace {

@WINDOW_ICON_ARRAYS@
template <std::size_t N>
std::string_view as_view(const unsigned char (&bytes)[N]) {
  return {reinterpret_cast<const char*>(bytes), N};
}

}  // namespace

std::vector<std::string_view> window_icon_pngs() {
  return {
@WINDOW_ICON_VIEWS@  };
}

}  // namespace mendrel::config
]] @ONLY)
