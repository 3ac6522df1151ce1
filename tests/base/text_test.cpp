#include "base/text.h"

#include <gtest/gtest.h>

namespace mendrel::text {
namespace {

TEST(Lowercase, FollowsUnicodeCaseMappingWithinTheGivenBytes) {
  struct Case {
    std::string_view text;
    std::string lowered;
  };
  const Case cases[] = {
      {"README.MD", "readme.md"},
      {"ÄÖÜ Ελλάδα", "äöü ελλάδα"},
      {"", ""},
      // A view into a longer text: only its own bytes count.
      {std::string_view("Python3 TAIL").substr(0, 6), "python"},
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(lowercase(text), lowered) << text;
}

}  // namespace
}  // namespace mendrel::text
