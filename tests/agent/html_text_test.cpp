#include "agent/tools/web/html_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mendrel::agent::tools {
namespace {

TEST(HtmlToText, RemovesMarkupAndDecodesReferences) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<p>a</p><p>b</p>", "a b"},
      {"<b>bold</b>text", "bold text"},
      {"<SCRIPT type=x>if (a<b) go();</Script>Hi", "Hi"},
      // An unclosed script loses only its opening tag.
      {"<script>x", "x"},
      {"<style>p{}</style><style>q{}</style>t", "t"},
      {"<style>\np {}\n</STYLE>\n<p\nclass=x>t</p>", "t"},
      // A comment ends at its first '>'.
      {"<!-- a > b -->c", "b -->c"},
      {"a < b", "a < b"},
      {"a<>b", "a<>b"},
      // Tags go before references are decoded, so decoded markup stays text.
      {"&lt;b&gt;x", "<b>x"},
      {"&AMP;", "&"},
      {"&Eacute;", "&Eacute;"},
      {"&amp", "&amp"},
      {"&#x41;&#65;", "AA"},
      {"&#X41;", "&#X41;"},
      {"a&#x110000;b&#xD800;c&#99999999999;d", "abcd"},
      {"&#38;lt;", "<"},
      {"&amp;lt;", "&lt;"},
      {"&amp;#65;", "&#65;"},
      // Non-ASCII decimal digits match the pattern but do not decode.
      {"x&#\u0661\u0662;y", "xy"},
      {"a&nbsp;b&#160;c", "a b c"},
      {"&nbsp;a&#160;", "a"},
      {"a\u200bb", "a\u200bb"},
      {" \n\t\u3000 ", ""},
      {"", ""},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(html_to_text(html), text) << html;
}

TEST(HtmlToText, NumericReferencesKeepTheNullCharacter) {
  EXPECT_EQ(decode_html_entities("&#0;"), std::string(1, '\0'));
  EXPECT_EQ(decode_numeric_char_ref("10FFFF", 16), "\U0010FFFF");
  EXPECT_EQ(decode_numeric_char_ref("4294967296", 10), "");
  EXPECT_EQ(decode_numeric_char_ref("1f", 10), "");
}

}  // namespace
}  // namespace mendrel::agent::tools
