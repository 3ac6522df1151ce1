// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace mendrel {

inline constexpr const char* kNotRegularFile = "The file is not a regular file.";

// The file's bytes, or the I/O error's text. Only a regular file is read: a FIFO, a
// device or a socket fails with kNotRegularFile, without waiting for a writer.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace mendrel
