#include "base/paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace mendrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(Helpers, MillisTruncateAndRefuseTimesBefore1970) {
  EXPECT_EQ(millis_since_epoch(system_clock::time_point(milliseconds(1999))).value(), 1999);
  EXPECT_EQ(
      millis_since_epoch(system_clock::time_point(std::chrono::microseconds(1999999))).value(),
      1999);
  EXPECT_EQ(millis_since_epoch(system_clock::time_point(milliseconds(-1))).error(),
            "second time provided was later than self");
  EXPECT_GT(now_millis().value(), 1'600'000'000'000);
}

TEST(Helpers, TextFormsReplaceInvalidBytes) {
  EXPECT_EQ(path_to_string("/ws/caf\xc3\xa9.md"), "/ws/caf\xc3\xa9.md");
  EXPECT_EQ(path_to_string("/ws/bad\xff.md"), "/ws/bad\xef\xbf\xbd.md");
  EXPECT_EQ(relative_path_in_folder("/ws", "/ws/bad\xff/a.md").value(), "bad\xef\xbf\xbd/a.md");
}

TEST(Helpers, RelativePathFormsCompareWholeComponents) {
  struct Case {
    const char* base;
    const char* path;
    const char* strict;  // nullptr: "prefix not found"
  };
  const Case cases[] = {
      {"/ws", "/ws/notes/a.md", "notes/a.md"},
      {"/ws/", "/ws//notes/./a.md", "notes/a.md"},
      {"/ws", "/ws2/a.md", nullptr},
      {"/ws", "/WS/a.md", nullptr},
      {"/ws", "/ws", ""},
      {"/ws", "/ws/../x.md", "../x.md"},
      {"/ws", "/ws/a//b/", "a/b"},
      {"notes", "./notes/a.md", nullptr},
      {"./notes", "./notes/a.md", "a.md"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.base) + " / " + test.path);
    auto strict = relative_path_in_folder(test.base, test.path);
    if (test.strict == nullptr) {
      EXPECT_EQ(strict.error(), "prefix not found");
    } else {
      EXPECT_EQ(strict.value(), test.strict);
    }
  }
}

TEST(Helpers, CanonicalizeResolvesLinksAndReportsOsErrors) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "ws" / "sub");
  std::filesystem::create_directories(dir.path() / "other");
  std::filesystem::create_directory_symlink(dir.path() / "other", dir.path() / "ws" / "link");
  const auto root = canonicalize_path(dir.path()).value();
  EXPECT_EQ(canonicalize_path(dir.path() / "ws" / "sub" / ".." / ".." / "other").value(),
            root / "other");
  EXPECT_EQ(canonicalize_path(dir.path() / "ws" / "link").value(), root / "other");
  EXPECT_EQ(canonicalize_path(dir.path() / "missing").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

}  // namespace
}  // namespace mendrel
