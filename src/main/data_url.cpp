/*
 * Splits a data URL at its first comma into a header and a body, and returns the decoded bytes
 * with a MIME type, or nothing when the comma is missing or the body does not decode. The header
 * decides between base64 and percent decoding.
 */
#include <glib.h>

#include "base/base64.h"
#include "main/asset_scheme.h"

namespace mendrel::schemes {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; everything else, "+" too, stays.
std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    // Both digits must be present: in "%41" the index 0 + 2 is below the size 3 and the result is
    // byte 65, while "%4" gives no value.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

std::optional<DecodedDataUrl> decode_data_url(std::string_view url,
                                              std::string_view fallback_mime_type) {
  // Drops the five characters of "data:"; the caller must pass at least that many, since substr
  // throws past the end.
  std::string_view rest = url.substr(5);
  auto comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = rest.substr(0, comma);
  std::string_view data = rest.substr(comma + 1);

  bool is_base64 = false;
  std::string mime_type;
  std::size_t start = 0;
  for (;;) {
    auto end = header.find(';', start);
    std::string_view part = header.substr(start, end == std::string_view::npos ? end : end - start);
    // The marker counts in any position and letter case and is left out of the type:
    // "text/plain;charset=utf-8;BASE64" gives "text/plain;charset=utf-8".
    if (part.size() == 6 && g_ascii_strncasecmp(part.data(), "base64", 6) == 0) {
      is_base64 = true;
    } else if (!is_blank(part)) {
      if (!mime_type.empty()) mime_type.push_back(';');
      mime_type.append(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A header such as ";base64" names no type.
  if (mime_type.empty()) mime_type = fallback_mime_type;

  std::optional<std::string> bytes;
  if (is_base64) {
    if (auto decoded = base::decode_base64(data)) bytes = std::move(*decoded);
  } else {
    bytes = percent_decode_strict(data);
  }
  if (!bytes) return std::nullopt;
  return DecodedDataUrl{std::move(*bytes), std::move(mime_type)};
}

}  // namespace mendrel::schemes
