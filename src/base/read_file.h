// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace mendrel {

// The file's bytes, or the I/O error's text.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace mendrel
