/*
 * Checks the handler that serves an imported font file by its id. Each test writes a file, imports
 * it through the settings command and passes the id it gets back to serve_font_request(), without
 * going through the app's scheme routing. Both the full reply and the short refusals are compared.
 */
#include "main/font_scheme.h"

#include <gtest/gtest.h>

#include <fstream>

#include "settings/settings_store.h"
#include "support/settings_app.h"

namespace mendrel::schemes {
namespace {

using platform::Json;

class FontScheme : public ::testing::Test {
 protected:
  // Imports a font file of `bytes` and answers its id.
  std::string import(const std::string& name, const std::string& bytes) {
    const auto path = app.dir.path() / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the import reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
    Json answer = app.ok("settings_import_editor_font", {{"fontPath", path.string()}});
    return answer["editorFontFamily"];
  }
  SchemeResponse get(const std::string& query, std::vector<platform::HttpHeader> headers = {}) {
    return serve_font_request(app.app,
                              {"GET", "mendrel-font://localhost/font" + query, std::move(headers)});
  }
  // Returns the first header with exactly this name, or a marker that can't be mistaken for an
  // expected value.
  static std::string header(const SchemeResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return "<none>";
  }

  testing::SettingsApp app;
};

TEST_F(FontScheme, ServesTheWholeFileWithItsMediaType) {
  const std::string id = import("Editor.woff2", "0123456789abcdef");
  // In the second query the plus and the %20 both decode to spaces, which are trimmed off the id.
  for (const auto& query : {"?id=" + id, "?id=+" + id + "%20", "?x=1&id=" + id}) {
    // The Range header is ignored: the reply is the whole file with status 200.
    auto response = get(query, {{"Range", "bytes=0-9"}});
    EXPECT_EQ(response.status, 200) << query;
    EXPECT_EQ(response.body, "0123456789abcdef");
    const std::pair<std::string, std::string> expected[] = {{"Content-Type", "font/woff2"},
                                                            {"Content-Length", "16"},
                                                            {"Access-Control-Allow-Origin", "*"}};
    // Checking the count as well as each position rules out extra headers and fixes their order.
    ASSERT_EQ(response.headers.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_EQ(response.headers[i].name, expected[i].first);
      EXPECT_EQ(response.headers[i].value, expected[i].second);
    }
  }
  // The media type comes from the extension regardless of its case.
  EXPECT_EQ(header(get("?id=" + import("Upper.TTF", "x")), "Content-Type"), "font/ttf");
}

TEST_F(FontScheme, RefusalsAreShortPlainTexts) {
  const std::string id = import("Gone.otf", "bytes");
  std::string upper = id;
  std::ranges::transform(upper, upper.begin(), ::toupper);
  // A query without an id is a bad request (400), while an empty or unknown id is not found (404).
  // Ids are case-sensitive, so the upper-case form finds nothing.
  const std::pair<std::string, std::pair<int, std::string>> cases[] = {
      {"", {400, "Invalid font request."}},
      {"?name=x", {400, "Invalid font request."}},
      {"?id=", {404, "Font not found."}},
      {"?id=" + upper, {404, "Font not found."}},
  };
  for (const auto& [query, expected] : cases) {
    auto response = get(query);
    EXPECT_EQ(response.status, expected.first) << query;
    EXPECT_EQ(response.body, expected.second) << query;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain; charset=utf-8");
  }
  // The file is deleted, then replaced by a folder, after the import.
  std::filesystem::remove(app.dir.path() / "Gone.otf");
  EXPECT_EQ(get("?id=" + id).body, "Font not found.");
  std::filesystem::create_directory(app.dir.path() / "Gone.otf");
  // A folder at the font's path is refused too, so the path merely existing isn't enough.
  EXPECT_EQ(get("?id=" + id).status, 404);
}

}  // namespace
}  // namespace mendrel::schemes
