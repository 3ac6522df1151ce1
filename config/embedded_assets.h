// The built web UI, compiled into the program: one Brotli stream per file,
// identical streams stored once, found through a perfect-hash index.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.h"

namespace mendrel::config {

struct EmbeddedAssetRecord {
  const char* key;
  std::uint64_t key_size;
  const unsigned char* data;  // one complete Brotli stream
  std::uint64_t data_size;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAssetRecord> records;  // in the slots the index gives them
  std::span<const std::uint32_t> displacements;  // one per bucket of the index
};

// The table generated from dist/frontend when the program is built.
const EmbeddedAssetTable& embedded_asset_table();

// The decompressed file stored under exactly this key ("/index.html"), or
// nothing when the key is absent or its stream does not decompress to its end.
std::optional<std::string> find_embedded_asset(const EmbeddedAssetTable& table,
                                               std::string_view key);

// The type the page needs for a key, by its extension.
std::string content_type_for_key(std::string_view key);

// Serves a URL path of the page's own origin: query and fragment dropped, one
// trailing "/" dropped, percent-decoded; then the key, the key with ".html",
// with "/index.html", and finally the entry page.
std::optional<platform::EmbeddedAsset> serve_embedded_page(const EmbeddedAssetTable& table,
                                                           std::string_view url_path);

}  // namespace mendrel::config
