#include "config/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "config/asset_index.h"

namespace mendrel::config {
namespace {

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A table laid out as the build step lays it out, from (key, stored stream) pairs.
class TestTable {
 public:
  explicit TestTable(std::vector<std::pair<std::string, std::string>> files)
      : files_(std::move(files)) {
    std::vector<std::string> keys;
    for (const auto& [key, stream] : files_) keys.push_back(key);
    auto index = build_asset_index(keys);
    EXPECT_TRUE(index.has_value());
    displacements_ = index->displacements;
    records_.resize(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i) {
      const auto& [key, stream] = files_[i];
      records_[index->slot_of_key[i]] = {key.data(), key.size(),
                                         reinterpret_cast<const unsigned char*>(stream.data()),
                                         stream.size()};
    }
  }
  EmbeddedAssetTable table() const { return {records_, displacements_}; }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<EmbeddedAssetRecord> records_;
  std::vector<std::uint32_t> displacements_;
};

const std::string kIndex = "<!doctype html><div id=\"root\"></div>";
const std::string kScript = "console.log('main');";
const std::string kChunk = "export const shared = 1;";

TestTable sample_table() {
  return TestTable({{"/index.html", compress(kIndex)},
                    {"/assets/index-AbCd1234.js", compress(kScript)},
                    {"/assets/classDiagram-one.js", compress(kChunk)},
                    {"/assets/classDiagram-two.js", compress(kChunk)},
                    {"/docs/index.html", compress("docs")},
                    {"/about.html", compress("about")},
                    {"/assets/caf\xc3\xa9.css", compress("body{}")},
                    {"/broken.js", "this is not a brotli stream"},
                    {"/truncated.js", compress(kScript + kScript).substr(0, 6)}});
}

TEST(EmbeddedAssets, IndexGivesEveryKeyItsOwnSlot) {
  std::vector<std::string> keys;
  for (int i = 0; i < 500; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  auto index = build_asset_index(keys);
  ASSERT_TRUE(index.has_value());
  std::vector<bool> seen(keys.size(), false);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto slot = asset_slot_for(keys[i], index->displacements.data(),
                                     index->displacements.size(), keys.size());
    EXPECT_EQ(slot, index->slot_of_key[i]);
    EXPECT_FALSE(seen[slot]);
    seen[slot] = true;
  }
  EXPECT_FALSE(build_asset_index({"/a", "/a"}).has_value());
}

TEST(EmbeddedAssets, FindsExactKeysOnly) {
  const auto table = sample_table();
  EXPECT_EQ(find_embedded_asset(table.table(), "/index.html"), kIndex);
  EXPECT_EQ(find_embedded_asset(table.table(), "/assets/index-AbCd1234.js"), kScript);
  // Files that share one stream each answer with the whole file.
  EXPECT_EQ(find_embedded_asset(table.table(), "/assets/classDiagram-one.js"), kChunk);
  EXPECT_EQ(find_embedded_asset(table.table(), "/assets/classDiagram-two.js"), kChunk);
  for (const char* absent : {"/INDEX.HTML", "index.html", "/index.html/", "/missing", ""}) {
    EXPECT_FALSE(find_embedded_asset(table.table(), absent).has_value()) << absent;
  }
}

TEST(EmbeddedAssets, StreamThatDoesNotDecompressCountsAsAbsent) {
  const auto table = sample_table();
  EXPECT_FALSE(find_embedded_asset(table.table(), "/broken.js").has_value());
  EXPECT_FALSE(find_embedded_asset(table.table(), "/truncated.js").has_value());
  // The serving then falls back to the entry page.
  EXPECT_EQ(serve_embedded_page(table.table(), "/broken.js")->bytes, kIndex);
}

TEST(EmbeddedAssets, ServingMapsPathsToKeysWithFallbacks) {
  const auto table = sample_table();
  struct Case {
    std::string path;
    std::string body;
    std::string type;
  };
  const Case cases[] = {
      {"/index.html", kIndex, "text/html"},
      {"index.html", kIndex, "text/html"},
      {"/", kIndex, "text/html"},
      {"", kIndex, "text/html"},
      {"/assets/index-AbCd1234.js", kScript, "text/javascript"},
      {"/assets/index-AbCd1234.js/", kScript, "text/javascript"},
      {"/assets/index-AbCd1234.js?v=2#top", kScript, "text/javascript"},
      {"/assets/caf%C3%A9.css", "body{}", "text/css"},
      {"/INDEX.HTML", kIndex, "text/html"},
      {"/about", "about", "text/html"},
      {"/docs", "docs", "text/html"},
      {"/docs/", "docs", "text/html"},
      {"/no/such/page", kIndex, "text/html"},
      {"/%ff%fe", kIndex, "text/html"},
  };
  for (const auto& c : cases) {
    auto served = serve_embedded_page(table.table(), c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(served->bytes, c.body) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
  }
}

TEST(EmbeddedAssets, EmptyTableServesNothing) {
  EXPECT_FALSE(serve_embedded_page(EmbeddedAssetTable{}, "/").has_value());
}

TEST(EmbeddedAssets, ContentTypesTheWebViewNeeds) {
  EXPECT_EQ(content_type_for_key("/index.html"), "text/html");
  EXPECT_EQ(content_type_for_key("/assets/mermaid.core-AbCd1234.js"), "text/javascript");
  EXPECT_EQ(content_type_for_key("/assets/index-AbCd1234.css"), "text/css");
  EXPECT_EQ(content_type_for_key("/assets/KaTeX_Main-Regular-AbCd1234.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for_key("/assets/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace mendrel::config
