/*
 * Checks decode_data_url(), which splits a data URL into its bytes and media type, using the
 * caller's fallback when the URL names no type. Malformed input gives no value instead of partial
 * bytes.
 */
#include <gtest/gtest.h>

#include "main/asset_scheme.h"

namespace mendrel::schemes {
namespace {

TEST(DataUrl, DecodesBase64AndPercentFormsWithTheirMediaType) {
  struct Case {
    std::string url;
    std::string bytes;
    std::string mime;
  };
  // The scheme and the base64 marker match in any case. The first comma ends the header, and a
  // plus stays a plus: "a+b%2c,c" gives "a+b,,c".
  const Case cases[] = {
      {"data:image/png;base64,iVBORw==", std::string("\x89PNG", 4), "image/png"},
      {"DATA:text/plain,hi", "hi", "text/plain"},
      {"data:,a%20b", "a b", "fallback/type"},
      {"data:,a+b%2c,c", "a+b,,c", "fallback/type"},
      {"data:text/plain; charset=utf-8;BASE64,aGk=", "hi", "text/plain; charset=utf-8"},
      {"data:;base64,", "", "fallback/type"},
      {"data: ;text/plain,x", "x", "text/plain"},
      {"data:text/plain;\t\xc3\xa9,x", "x", "text/plain;\t\xc3\xa9"},
      {"data:text/plain\n,x", "x", "text/plain\n"},
  };
  for (const auto& test : cases) {
    auto decoded = decode_data_url(test.url, "fallback/type");
    ASSERT_TRUE(decoded.has_value()) << test.url;
    EXPECT_EQ(decoded->bytes, test.bytes) << test.url;
    EXPECT_EQ(decoded->mime_type, test.mime) << test.url;
  }
}

TEST(DataUrl, RefusesWhatDoesNotDecode) {
  // Padding is required and must come last, and leftover bits must be zero: "aGk=" decodes, while
  // "aGl=" has a stray low bit.
  const char* urls[] = {
      "data:text/plain,100%", "data:text/plain,%g0", "data:text/plain,%2",    "data:image/png",
      "data:;base64,aGk",     "data:;base64,aG\nk=", "data:;base64,aGk=aGk=", "data:;base64,a-_=",
      "data:;base64,aGl=",    "data:;base64,a===",
  };
  for (const char* url : urls) EXPECT_FALSE(decode_data_url(url, "x/y").has_value()) << url;
}

}  // namespace
}  // namespace mendrel::schemes
