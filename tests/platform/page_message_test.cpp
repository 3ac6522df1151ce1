// The page's command messages: well-formed ones are read whole, malformed ones
// are answered with a reason and never throw or recurse without bound.
#include "platform/page_message.h"

#include <gtest/gtest.h>

namespace mendrel::platform {
namespace {

TEST(PageMessage, ReadsCallsBytesAndDrags) {
  // `bytes` decides which shape `args` must have: an object when it is false, as here, and an
  // array when it is true, as in the next message.
  auto call = read_page_message(R"({"command":"workspace_rename_entry","bytes":false,)"
                                R"("args":{"filePath":"/w/a.md","name":"b"}})");
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->command, "workspace_rename_entry");
  EXPECT_FALSE(call->bytes);
  EXPECT_FALSE(call->drag);
  EXPECT_EQ(call->args, (json::Json{{"filePath", "/w/a.md"}, {"name", "b"}}));

  auto bytes = read_page_message(R"({"command":"x","bytes":true,"args":[1,2,255]})");
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_TRUE(bytes->bytes);
  EXPECT_EQ(bytes->args, json::Json::array({1, 2, 255}));

  // A drag message needs no `command`, and its absent `args` are read as an empty object rather
  // than null.
  auto drag = read_page_message(R"({"drag":true})");
  ASSERT_TRUE(drag.has_value()) << drag.error();
  EXPECT_TRUE(drag->drag);
  EXPECT_EQ(drag->args, json::Json::object());
}

TEST(PageMessage, RefusesFieldsOfAnotherTypeWithTheReason) {
  const std::string prefix = "The call could not be read: ";
  // Each `reason` is the text after the common prefix. The column is that of the last character
  // read: in `{"command":5}` the 5 is the twelfth character, and a repeated key is reported at its
  // closing quote. Errors about the shape of `args` name the field instead of a position. Repeated
  // keys are refused at any depth tried here, inside arrays too, so no value can silently replace
  // another.
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {R"({"command":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"command":null})", "invalid type: null, expected a string at line 1 column 15"},
      {R"({"command":"x","bytes":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 28"},
      {R"({"drag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"drag":null})", "invalid type: null, expected a boolean at line 1 column 12"},
      {R"({"command":"x","args":5})", "invalid type: integer `5`, expected a map for `args`"},
      {R"({"command":"x","args":null})", "invalid type: null, expected a map for `args`"},
      {R"({"command":"x","bytes":true,"args":{}})",
       "invalid type: map, expected a sequence for `args`"},
      {R"({"command":"x","command":"y"})", "duplicate field `command` at line 1 column 24"},
      {R"({"command":"x","args":{"request":{"format":"pdf","format":"html"}}})",
       "duplicate field `format` at line 1 column 57"},
      {R"({"command":"x","args":{"a":[{"b":1},{"c":{"d":1,"d":2}}]}})",
       "duplicate field `d` at line 1 column 51"},
      {R"(["settings_set_auto_save"])",
       "invalid type: sequence, expected struct PageMessage at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct PageMessage at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto message = read_page_message(c.text);
    ASSERT_FALSE(message.has_value()) << c.text;
    EXPECT_EQ(message.error(), prefix + c.reason) << c.text;
  }
}

TEST(PageMessage, RefusesDeepNestingBeforeDescendingIntoIt) {
  // 128 levels in all: the envelope, the arguments' object and 126 more.
  const auto nested = [](int depth) {
    // The text before the first bracket is 27 characters long and opens two levels. With a depth
    // of 127, the bracket that goes over the limit is therefore at column 27 + 127 = 154, the
    // column expected below.
    return R"({"command":"x","args":{"a":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}}";
  };
  EXPECT_TRUE(read_page_message(nested(126)).has_value());
  auto deeper = read_page_message(nested(127));
  ASSERT_FALSE(deeper.has_value());
  EXPECT_EQ(deeper.error(),
            "The call could not be read: recursion limit exceeded at line 1 column 154");
  // Far past the stack's depth: refused at the limit, never read further.
  std::string hostile = R"({"command":"x","args":)" + std::string(100000, '[');
  // The brackets are never closed, so a reader that went on to the end would report an EOF error.
  // The recursion error shows that it stopped early.
  auto refused = read_page_message(hostile);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("The call could not be read: recursion limit exceeded"));
}

TEST(PageMessage, ALoneSurrogateBecomesTheReplacementCharacter) {
  auto message = read_page_message(
      R"({"command":"workspace_save_markdown","args":{"content":"a\ud800b\udc00c\ud83d\ude00"}})");
  ASSERT_TRUE(message.has_value()) << message.error();
  // The two lone halves each become U+FFFD (EF BF BD), while the proper pair at the end is joined
  // into one four-byte character. The literal is split because a hex escape takes every hex digit
  // that follows it, so `\xBD` directly before `b` or `c` would swallow the letter.
  EXPECT_EQ(message->args["content"],
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace mendrel::platform
