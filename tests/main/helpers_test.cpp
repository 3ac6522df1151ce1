/*
 * Pins small helpers for times, paths and error texts. Most cases deal with input at the edges:
 * times before 1970, bytes that aren't UTF-8, paths that only look related, and the wording of
 * system and JSON errors.
 */
#include "main/helpers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace mendrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(Helpers, MillisTruncateAndRefuseTimesBefore1970) {
  EXPECT_EQ(millis_since_epoch(system_clock::time_point(milliseconds(1999))).value(), 1999);
  // 1999999 microseconds are 1999.999 milliseconds; the fraction is cut off, not rounded up to
  // 2000.
  EXPECT_EQ(
      millis_since_epoch(system_clock::time_point(std::chrono::microseconds(1999999))).value(),
      1999);
  EXPECT_EQ(millis_since_epoch(system_clock::time_point(milliseconds(-1))).error(),
            "second time provided was later than self");
  EXPECT_GT(now_millis().value(), 1'600'000'000'000);
}

TEST(Helpers, TextFormsReplaceInvalidBytes) {
  EXPECT_EQ(path_to_string("/ws/caf\xc3\xa9.md"), "/ws/caf\xc3\xa9.md");
  // One invalid byte becomes one replacement character, ef bf bd in UTF-8.
  EXPECT_EQ(path_to_string("/ws/bad\xff.md"), "/ws/bad\xef\xbf\xbd.md");
  EXPECT_EQ(relative_path_in_folder("/ws", "/ws/bad\xff/a.md").value(), "bad\xef\xbf\xbd/a.md");
}

TEST(Helpers, RelativePathFormsCompareWholeComponents) {
  // The strict form rebuilds the remainder from its components, while the raw form keeps it as
  // written: "/ws/a//b/" gives "a/b" and "a//b".
  struct Case {
    const char* base;
    const char* path;
    const char* strict;  // nullptr: "prefix not found"
    const char* raw;
  };
  // "/ws2" isn't inside "/ws" because whole components are compared, and case counts. A ".." is
  // kept and not resolved, and a leading "./" is a component of its own, so "notes" doesn't match
  // "./notes".
  const Case cases[] = {
      {"/ws", "/ws/notes/a.md", "notes/a.md", "notes/a.md"},
      {"/ws/", "/ws//notes/./a.md", "notes/a.md", "notes/./a.md"},
      {"/ws", "/ws2/a.md", nullptr, nullptr},
      {"/ws", "/WS/a.md", nullptr, nullptr},
      {"/ws", "/ws", "", ""},
      {"/ws", "/ws/../x.md", "../x.md", "../x.md"},
      {"/ws", "/ws/a//b/", "a/b", "a//b"},
      {"notes", "./notes/a.md", nullptr, nullptr},
      {"./notes", "./notes/a.md", "a.md", "a.md"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.base) + " / " + test.path);
    auto strict = relative_path_in_folder(test.base, test.path);
    auto raw = relative_path_in_folder_raw(test.base, test.path);
    if (test.strict == nullptr) {
      EXPECT_EQ(strict.error(), "prefix not found");
      EXPECT_EQ(raw.error(), "prefix not found");
      // The lenient form turns a mismatch into an empty text, which is also its answer when both
      // paths are equal.
      EXPECT_EQ(relative_path_in_folder_lenient(test.base, test.path), "");
    } else {
      EXPECT_EQ(strict.value(), test.strict);
      EXPECT_EQ(raw.value(), test.raw);
      EXPECT_EQ(relative_path_in_folder_lenient(test.base, test.path), test.strict);
    }
  }
}

TEST(Helpers, CanonicalizeResolvesLinksAndReportsOsErrors) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "ws" / "sub");
  std::filesystem::create_directories(dir.path() / "other");
  std::filesystem::create_directory_symlink(dir.path() / "other", dir.path() / "ws" / "link");
  // The temporary folder may itself lie behind a link, so the expected paths are built from its
  // resolved form.
  const auto root = canonicalize_path(dir.path()).value();
  EXPECT_EQ(canonicalize_path(dir.path() / "ws" / "sub" / ".." / ".." / "other").value(),
            root / "other");
  EXPECT_EQ(canonicalize_path(dir.path() / "ws" / "link").value(), root / "other");
  EXPECT_EQ(canonicalize_path(dir.path() / "missing").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

TEST(Helpers, JsonErrorsCarryTheirPosition) {
  try {
    // The input is six characters long and ends where a value should start, so the error is
    // reported at column 7.
    auto parsed = nlohmann::json::parse("{\"a\": ");
    (void)parsed;
    FAIL();
  } catch (const nlohmann::json::exception& error) {
    // The library's leading error tag is removed and the position moves to the end of the text.
    const std::string text = json_error_text(error);
    EXPECT_TRUE(text.starts_with("syntax error while parsing value")) << text;
    EXPECT_TRUE(text.ends_with(" at line 1 column 7")) << text;
  }
  try {
    (void)nlohmann::json(5).get<std::string>();
    FAIL();
  } catch (const nlohmann::json::exception& error) {
    // A type error has no position, so nothing is appended.
    EXPECT_EQ(json_error_text(error), "type must be string, but is number");
  }
}

}  // namespace
}  // namespace mendrel
