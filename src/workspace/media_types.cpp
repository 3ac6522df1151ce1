/*
 * Links media file names with MIME types in both directions and builds the names under which media
 * are stored. The lookups split the last path component at its last dot and pass the extension, in
 * lower case, to one table; a second table supplies an extension when the name has none. A stored
 * name joins a cleaned stem, a new UUID and that extension. A type rests on the name alone, not on
 * the file's content.
 */
#include "workspace/media_types.h"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "base/paths.h"
#include "base/text.h"
#include "base/uuid.h"

namespace mendrel::workspace {
namespace {

constexpr std::size_t kMaxStemCharacters = 48;

std::string_view trim_ascii_space(std::string_view text) {
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
  return text;
}

// The comparison is exact and the keys are lower case without a dot, so the caller lowers the case
// first.
const char* mime_type_for_extension(std::string_view extension) {
  static constexpr std::pair<std::string_view, const char*> kTable[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},   {"jpeg", "image/jpeg"},
      {"jfif", "image/jpeg"}, {"pjp", "image/jpeg"},   {"pjpeg", "image/jpeg"},
      {"gif", "image/gif"},   {"webp", "image/webp"},  {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},   {"ico", "image/x-icon"}, {"cur", "image/x-icon"},
      {"avif", "image/avif"}, {"apng", "image/apng"},  {"mp3", "audio/mpeg"},
      {"m4a", "audio/mp4"},   {"ogg", "audio/ogg"},    {"wav", "audio/wav"},
      {"mp4", "video/mp4"},   {"webm", "video/webm"},  {"ogv", "video/ogg"},
  };
  for (const auto& [known, mime] : kTable) {
    if (known == extension) return mime;
  }
  return nullptr;
}

// Not the mirror of the table above: "audio/webm" gives ".webm", which reads back as "video/webm".
const char* extension_for_mime_type(std::string_view mime_type) {
  static constexpr std::pair<std::string_view, const char*> kTable[] = {
      {"image/png", ".png"},     {"image/jpeg", ".jpg"},
      {"image/gif", ".gif"},     {"image/webp", ".webp"},
      {"image/svg+xml", ".svg"}, {"image/bmp", ".bmp"},
      {"image/x-icon", ".ico"},  {"image/vnd.microsoft.icon", ".ico"},
      {"image/avif", ".avif"},   {"image/apng", ".apng"},
      {"audio/mpeg", ".mp3"},    {"audio/mp4", ".m4a"},
      {"audio/ogg", ".ogg"},     {"audio/wav", ".wav"},
      {"audio/webm", ".webm"},   {"video/mp4", ".mp4"},
      {"video/webm", ".webm"},   {"video/ogg", ".ogv"},
  };
  for (const auto& [known, extension] : kTable) {
    if (known == mime_type) return extension;
  }
  return nullptr;
}

// ASCII letters, digits, "-" and "_" stay; every run of other characters becomes one "-".
std::string clean_stem(std::string_view stem) {
  std::string cleaned;
  std::size_t produced = 0;
  bool in_replaced_run = false;
  const char* cursor = stem.data();
  const char* end = stem.data() + stem.size();
  // The limit applies before the outer dashes are cut, so a long stem may end up shorter than 48.
  while (cursor < end && produced < kMaxStemCharacters) {
    auto byte = static_cast<unsigned char>(*cursor);
    if (g_ascii_isalnum(byte) || byte == '-' || byte == '_') {
      cleaned.push_back(static_cast<char>(byte));
      in_replaced_run = false;
      ++produced;
    } else if (!in_replaced_run) {
      cleaned.push_back('-');
      in_replaced_run = true;
      ++produced;
    }
    // Steps over a whole UTF-8 character, so a multi-byte letter is replaced once; this needs a
    // valid UTF-8 stem, which stored_asset_file_name checks.
    cursor = g_utf8_next_char(cursor);
  }
  // "My  Photo (1)" has become "My-Photo-1-" here and leaves as "My-Photo-1". An empty stem, or
  // one with nothing but dashes left, becomes "asset".
  auto first = cleaned.find_first_not_of('-');
  if (first == std::string::npos) return "asset";
  return cleaned.substr(first, cleaned.find_last_not_of('-') - first + 1);
}

}  // namespace

std::optional<NameParts> split_last_component(std::string_view path) {
  auto components = path_components(std::string(path));
  if (components.empty()) return std::nullopt;
  const std::string& name = components.back();
  if (name == "/" || name == "." || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return NameParts{name, std::nullopt};
  // "clip.tar.gz" splits into "clip.tar" and "gz"; "memo." has an extension that is present but
  // empty.
  return NameParts{name.substr(0, dot), name.substr(dot + 1)};
}

std::string mime_type_for_path(std::string_view path) {
  auto parts = split_last_component(path);
  if (parts && parts->extension && text::is_utf8(*parts->extension)) {
    if (const char* mime = mime_type_for_extension(text::ascii_lowercase(*parts->extension)))
      return mime;
  }
  return "application/octet-stream";
}

std::string stored_asset_file_name(std::string_view source_name, std::string_view mime_type) {
  auto parts = split_last_component(source_name);
  std::string extension;
  // The name's own extension wins over the MIME type, even one outside the table: "clip.MOV" sent
  // as "video/mp4" ends in ".mov".
  if (parts && parts->extension && text::is_utf8(*parts->extension)) {
    extension = "." + text::ascii_lowercase(*parts->extension);
  } else if (const char* known = extension_for_mime_type(text::ascii_lowercase(mime_type))) {
    extension = known;
  }
  std::string stem = "asset";
  if (parts && text::is_utf8(parts->stem)) stem = std::string(trim_ascii_space(parts->stem));
  return clean_stem(stem) + "-" + new_uuid() + extension;
}

}  // namespace mendrel::workspace
