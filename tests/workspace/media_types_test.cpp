/*
 * Pins down how a path's extension maps to a MIME type and how a stored asset gets its file name.
 * Generated names are matched against a pattern, because each holds a random UUID.
 */
#include "workspace/media_types.h"

#include <gtest/gtest.h>

#include <regex>

namespace mendrel::workspace {
namespace {

TEST(MimeTypeForPath, FollowsTheLowerCasedExtension) {
  // The extension follows the last dot of the last path component. A trailing slash is ignored,
  // and the data URL is left with "png;base64,AAAA", which has no dot.
  const std::pair<const char*, const char*> cases[] = {
      {"a/b/photo.PNG", "image/png"},
      {"x.jfif", "image/jpeg"},
      {"x.pjp", "image/jpeg"},
      {"x.cur", "image/x-icon"},
      {"song.MP3", "audio/mpeg"},
      {"clip.ogv", "video/ogg"},
      {"clip.webm", "video/webm"},
      {"x.heic", "application/octet-stream"},
      {"x.tiff", "application/octet-stream"},
      {".png", "application/octet-stream"},
      {"noext", "application/octet-stream"},
      {"data:image/png;base64,AAAA", "application/octet-stream"},
      {"HTTPS://EXAMPLE.COM/A.PNG", "image/png"},
      {"dir/x.png/", "image/png"},
      {"x.\xff", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for_path(path), mime) << path;
}

TEST(StoredAssetFileName, CleansTheStemAndKeepsOrDerivesTheExtension) {
  const std::string uuid = "-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
  struct Case {
    std::string source;
    std::string mime;
    std::string stem;
    std::string extension;
  };
  // The source's own extension wins over the MIME type: "clip.MOV" stays ".mov" under "video/mp4".
  // Each inner space or dot of the stem becomes its own dash, so "a -b" gives "a--b". Stems are
  // cut to 48 characters, and one with nothing usable left becomes "asset".
  const Case cases[] = {
      {"holiday photo.png", "image/png", "holiday-photo", ".png"},
      {"asset", "image/webp", "asset", ".webp"},
      {"photo", "image/JPEG", "photo", ".jpg"},
      {"clip.MOV", "video/mp4", "clip", ".mov"},
      {"\xe6\x97\xa5\xe8\xae\xb0.png", "image/png", "asset", ".png"},
      {std::string(100, 'a'), "", std::string(48, 'a'), ""},
      {"__a b__", "", "__a-b__", ""},
      {"a -b", "", "a--b", ""},
      {"  spaced  .gif", "", "spaced", ".gif"},
      {"x", "image/png; charset=x", "x", ""},
      {"x", "audio/webm", "x", ".webm"},
      {"dir/inner.name.jpeg", "", "inner-name", ".jpeg"},
      {"...", "", "asset", "."},
  };
  for (const auto& test : cases) {
    std::string name = stored_asset_file_name(test.source, test.mime);
    // The stem and extension are literal text, so their dots are escaped; otherwise "." would
    // match any character.
    std::regex expected(std::regex_replace(test.stem, std::regex(R"([.\-])"), R"(\$&)") + uuid +
                        std::regex_replace(test.extension, std::regex(R"(\.)"), R"(\.)"));
    EXPECT_TRUE(std::regex_match(name, expected)) << test.source << " -> " << name;
  }
  EXPECT_NE(stored_asset_file_name("a.png", ""), stored_asset_file_name("a.png", ""));
}

}  // namespace
}  // namespace mendrel::workspace
