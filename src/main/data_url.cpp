#include <glib.h>

#include "main/asset_scheme.h"

namespace mendrel::schemes {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard alphabet with canonical padding: no white space, no URL-safe letters,
// no stray bits after the last byte.
std::optional<std::string> decode_strict_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view digits = text.substr(0, text.size() - padding);
  for (char c : digits) {
    if (base64_value(c) < 0) return std::nullopt;
  }
  if (padding > 0) {
    int last = base64_value(digits.back());
    int unused_bits_mask = padding == 1 ? 0x3 : 0xf;
    if ((last & unused_bits_mask) != 0) return std::nullopt;
  }
  if (text.empty()) return std::string();
  std::string encoded(text);
  gsize length = 0;
  guchar* decoded = g_base64_decode(encoded.c_str(), &length);
  std::string bytes(reinterpret_cast<const char*>(decoded), length);
  g_free(decoded);
  return bytes;
}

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
    if (part.size() == 6 && g_ascii_strncasecmp(part.data(), "base64", 6) == 0) {
      is_base64 = true;
    } else if (!is_blank(part)) {
      if (!mime_type.empty()) mime_type.push_back(';');
      mime_type.append(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (mime_type.empty()) mime_type = fallback_mime_type;

  auto bytes = is_base64 ? decode_strict_base64(data) : percent_decode_strict(data);
  if (!bytes) return std::nullopt;
  return DecodedDataUrl{std::move(*bytes), std::move(mime_type)};
}

}  // namespace mendrel::schemes
