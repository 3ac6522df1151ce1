#include "base/read_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/paths.h"

namespace mendrel {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(io_error_text(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return fail(io_error_text(errno));
  return text.str();
}

}  // namespace mendrel
