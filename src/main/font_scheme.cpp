/*
 * Turns a request's id into a font file's bytes: the query gives the id, the imported font list
 * gives the path, and the file is read whole into the response. The path comes from the list, not
 * from the request. A request without an id answers 400, and the failures after that share one
 * 404.
 */
#include "main/font_scheme.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "settings/imported_fonts.h"

namespace mendrel::schemes {
namespace {

SchemeResponse font_not_found() {
  return plain_text_response(404, "Font not found.");
}

// The last extension decides, in any case: "a.b.WOFF2" gives "font/woff2". A name with no dot, or
// whose only dot leads it as in ".ttf", has no extension here.
std::string font_media_type(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  const std::string extension = text::ascii_lowercase(std::string_view(name).substr(dot + 1));
  if (extension == "ttf" || extension == "otf" || extension == "woff" || extension == "woff2") {
    return "font/" + extension;
  }
  return "application/octet-stream";
}

}  // namespace

SchemeResponse serve_font(const AppState& state, const SchemeRequest& request) {
  const auto pairs = request_query_pairs(request.url);
  const auto id = pairs.find("id");
  if (id == pairs.end()) return plain_text_response(400, "Invalid font request.");
  const std::string wanted = text::trim_whitespace(id->second);
  auto fonts = settings::load_imported_fonts(state);
  if (!fonts) return font_not_found();
  const auto font = std::ranges::find(*fonts, wanted, &settings::ImportedEditorFont::id);
  if (font == fonts->end()) return font_not_found();

  const std::filesystem::path path = font->path;
  std::error_code error;
  // With the error code overload a failed lookup does not throw but counts as no regular file.
  if (!std::filesystem::is_regular_file(path, error) ||
      !settings::is_supported_font_file(font->path)) {
    return font_not_found();
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  // This catches a file that did not open. An empty file marks only `bytes` as failed, so it
  // passes with length 0.
  if (!file || file.bad()) return font_not_found();
  SchemeResponse response;
  response.body = bytes.str();
  response.headers = {{"Content-Type", font_media_type(path)},
                      {"Content-Length", std::to_string(response.body.size())},
                      {"Access-Control-Allow-Origin", "*"}};
  return response;
}

SchemeResponse serve_font_request(platform::App& app, const SchemeRequest& request) {
  auto state = app.try_state<AppState>();
  if (!state) return font_not_found();
  return serve_font(*state, request);
}

}  // namespace mendrel::schemes
