/*
 * Takes image data URLs apart and hands their payload to the Base64 decoder. Both public readers
 * first split the text at its first comma, then judge the declared type and the base64 marker, and
 * decode last, so a wrong header is reported before a bad payload. Only the header decides what
 * counts as an image.
 */
#include "export/image_data.h"

#include <glib.h>

#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/text.h"

namespace mendrel::exporting {
namespace {

struct DataUrl {
  std::string media_type;
  std::vector<std::string> parameters;
  std::string payload;
};

// "data:" (lower case), a header of ";"-separated pieces, a comma, the payload.
std::optional<DataUrl> split_data_url(std::string_view text) {
  const std::string url = text::trim_whitespace(text);
  if (!url.starts_with("data:")) return std::nullopt;
  const auto comma = url.find(',');
  if (comma == std::string::npos) return std::nullopt;
  DataUrl parts;
  const std::string_view header = std::string_view(url).substr(5, comma - 5);
  // For "data:image/png;base64,AAAA" the comma is at 21 and the header is the 16 characters
  // "image/png;base64". The first piece ends at 9 and becomes the type; start is then 10, so the
  // rest is a parameter. Later pieces start at 1 or more, even after an empty type.
  for (std::size_t start = 0;;) {
    const auto end = header.find(';', start);
    std::string piece(header.substr(start, end == std::string_view::npos ? end : end - start));
    if (start == 0) {
      parts.media_type = std::move(piece);
    } else {
      parts.parameters.push_back(std::move(piece));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  parts.payload = url.substr(comma + 1);
  return parts;
}

bool equals_ignoring_case(std::string_view text, std::string_view expected) {
  return text.size() == expected.size() &&
         g_ascii_strncasecmp(text.data(), expected.data(), text.size()) == 0;
}

// The marker counts at any position among the parameters, but pieces are not trimmed, so " base64"
// with a space does not match.
bool has_base64_parameter(const DataUrl& url) {
  for (const auto& parameter : url.parameters) {
    if (equals_ignoring_case(parameter, "base64")) return true;
  }
  return false;
}

}  // namespace

Result<std::string> export_png_image(std::string_view data_url) {
  auto url = split_data_url(data_url);
  if (!url) return fail("Invalid image export data.");
  if (!equals_ignoring_case(url->media_type, "image/png") || !has_base64_parameter(*url)) {
    return fail("Image export must be a PNG data URL.");
  }
  return base::decode_base64(url->payload);
}

Result<std::string> decode_generated_asset_data(std::string_view data_url) {
  auto url = split_data_url(data_url);
  if (!url) return fail("Invalid generated export asset data.");
  // Only the first six characters are compared, so any subtype passes, such as "IMAGE/svg+xml".
  const bool image = url->media_type.size() >= 6 &&
                     equals_ignoring_case(std::string_view(url->media_type).substr(0, 6), "image/");
  if (!image || !has_base64_parameter(*url)) {
    return fail("Generated export assets must be base64 image data URLs.");
  }
  return base::decode_base64(url->payload);
}

}  // namespace mendrel::exporting
