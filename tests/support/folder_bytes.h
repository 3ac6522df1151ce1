// Every byte of every file below a folder (a database with its WAL and shared
// memory, say), for tests that look for text that must never be written there.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mendrel::testing {

inline std::string folder_bytes(const std::filesystem::path& folder) {
  std::string bytes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    bytes += content.str();
  }
  return bytes;
}

}  // namespace mendrel::testing
