// A fresh folder per test, removed afterwards. It lies on the same file system as
// the working tree (not tmpfs), so moving to the trash works.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mendrel::testing {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("MENDREL_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "mendrel-test-XXXXXX").string();
    path_ = g_mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace mendrel::testing
