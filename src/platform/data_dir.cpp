/*
 * Builds the data folder path from XDG_DATA_HOME if absolute, otherwise from HOME, failing when
 * HOME is unset or empty; it creates no folder.
 */
#include <cstdlib>

#include "platform/shell.h"

namespace mendrel::platform {

Result<std::filesystem::path> user_data_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail("unknown path");
  return std::filesystem::path(home) / ".local" / "share" / identifier;
}

}  // namespace mendrel::platform
