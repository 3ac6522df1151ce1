/*
 * Turns a URL path of the program's own pages into file bytes and a content type.
 * serve_embedded_page cleans the path and tries a series of keys; find_embedded_asset hashes each
 * key to one slot, confirms the key stored there and decompresses its stream. The table is read
 * and never changed, and each hit is decompressed afresh into a string the caller owns.
 */
#include "config/embedded_assets.h"

#include <brotli/decode.h>
#include <glib.h>

#include <array>
#include <memory>

#include "config/asset_index.h"

namespace mendrel::config {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Gives the output only if the stream ends exactly at the last input byte. Even an empty file
// needs a stream, so a size of zero yields nothing.
std::optional<std::string> decompress_whole(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string output;
  std::array<std::uint8_t, 64 * 1024> chunk;
  const std::uint8_t* next_in = data;
  std::size_t available_in = size;
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    // The decoder advances next_in and lowers available_in itself, so the next round resumes where
    // this one stopped. What it leaves in available_out tells how much of the chunk was filled.
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;  // bytes after the end of the stream
      return output;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or the stream ends early
  }
}

// Decodes in one pass, so "%2541" becomes "%41" and not "A". A "+" stays a plus, and bytes that do
// not form UTF-8 are replaced so the result can be compared with keys as text.
std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes first because it guards both look-ahead reads. "%2e" gives 2 * 16 + 14
    // = 46, a dot; an incomplete or non-hex escape such as "%4" or "%zz" is kept literally.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  std::unique_ptr<char, decltype(&g_free)> valid(
      g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
  return valid.get();
}

}  // namespace

std::optional<std::string> find_embedded_asset(const EmbeddedAssetTable& table,
                                               std::string_view key) {
  // Both sizes are divisors in asset_slot_for, so an empty table must be turned away before
  // hashing.
  if (table.records.empty() || table.displacements.empty()) return std::nullopt;
  const auto slot = asset_slot_for(key, table.displacements.data(), table.displacements.size(),
                                   table.records.size());
  const auto& record = table.records[slot];
  // The hash sends every key to some slot, including keys that were never stored, so only this
  // comparison tells a hit from a miss.
  if (std::string_view(record.key, record.key_size) != key) return std::nullopt;
  return decompress_whole(record.data, record.data_size);
}

std::string content_type_for_key(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".otf", "font/otf"},         {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".map", "application/json"},
  };
  for (const auto& [extension, type] : kTypes) {
    // Each extension begins with its dot, so ".mjs" cannot match ".js" and the order of the list
    // does not matter. The comparison is case-sensitive.
    if (key.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<platform::EmbeddedAsset> serve_embedded_page(const EmbeddedAssetTable& table,
                                                           std::string_view url_path) {
  // The cut happens before decoding, so an encoded "%3F" remains part of the path instead of
  // starting a query.
  std::string_view path = url_path.substr(0, url_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string rest = percent_decode(path);
  if (rest.empty()) {
    rest = "index.html";
  } else if (rest.front() == '/') {
    rest.erase(0, 1);
  }
  // "/settings/?tab=1" tries "/settings", "/settings.html", "/settings/index.html" and
  // "/index.html". The first that loads wins, and its own key sets the content type, so a fallback
  // is served as text/html.
  for (const std::string& key :
       {"/" + rest, "/" + rest + ".html", "/" + rest + "/index.html", std::string("/index.html")}) {
    if (auto bytes = find_embedded_asset(table, key)) {
      return platform::EmbeddedAsset{content_type_for_key(key), std::move(*bytes)};
    }
  }
  return std::nullopt;
}

}  // namespace mendrel::config
