#include "base/base64.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace mendrel::base {
namespace {

TEST(Base64, DecodesWhatGLibEncodesAtEveryLengthOfTheLastGroup) {
  std::string bytes;
  for (int length = 0; length < 40; ++length) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    auto decoded = decode_base64(encoded);
    g_free(encoded);
    ASSERT_TRUE(decoded) << length << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes);
    bytes.push_back(static_cast<char>(length * 37 + 200));
  }
}

TEST(Base64, NamesTheFirstFault) {
  const struct {
    const char* input;
    const char* error;
  } cases[] = {
      {"iVBORw0K\nGgo=", "Invalid symbol 10, offset 8."},
      {"aGVsbG8=\n", "Invalid symbol 10, offset 8."},
      {"aGVs bG8=", "Invalid symbol 32, offset 4."},
      {"aGVs-G8=", "Invalid symbol 45, offset 4."},
      {"aG=sbG8=", "Invalid symbol 61, offset 2."},
      {"aGVsbA=x", "Invalid symbol 61, offset 6."},
      {"a===", "Invalid symbol 61, offset 1."},
      {"aGVsbG8", "Invalid padding"},
      {"aGVsbA=", "Invalid padding"},
      {"aGVsbG", "Invalid padding"},
      {"aGVsb", "Invalid input length: 5"},
      {"a", "Invalid input length: 1"},
      {"aGVsbG9=", "Invalid last symbol 57, offset 6."},
      {"aGVsbB==", "Invalid last symbol 66, offset 5."},
  };
  for (const auto& [input, error] : cases) {
    auto decoded = decode_base64(input);
    ASSERT_FALSE(decoded) << input;
    EXPECT_EQ(decoded.error(), error) << input;
  }
}

}  // namespace
}  // namespace mendrel::base
