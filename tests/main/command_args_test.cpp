/*
 * Pins the readers that take one named argument out of an Invocation and return either a typed
 * value or an error text. The texts share the form "invalid args `key` for command `command`:
 * reason", and the tests compare them in full, so a change of wording fails here. No app is
 * involved: call_with() fills in just the command name and the arguments.
 */
#include "main/command_args.h"

#include <gtest/gtest.h>

namespace mendrel::commands {
namespace {

// Leaves the app and the reply callbacks unset, so a reader under test has to work from the
// command name and arguments alone.
Invocation call_with(const char* command, Json args) {
  Invocation call;
  call.command = command;
  call.args = std::move(args);
  return call;
}

TEST(CommandArgs, ErrorTextsNameTheKeyTheCommandAndTheFoundValue) {
  struct Case {
    Json args;
    std::string expected;
  };
  const std::string prefix = "invalid args `theme` for command `settings_set_theme`: ";
  // A missing key and a null value get different texts. Numbers are quoted by their JSON kind:
  // 18446744073709551615 is the largest unsigned 64-bit value and stays an integer, 1e20 is
  // written out in full with ".0", and -0.0 keeps its sign.
  const Case cases[] = {
      {Json::object(), prefix + "command settings_set_theme missing required key theme"},
      {{{"theme", nullptr}}, prefix + "invalid type: null, expected a string"},
      {{{"theme", 5}}, prefix + "invalid type: integer `5`, expected a string"},
      {{{"theme", -5}}, prefix + "invalid type: integer `-5`, expected a string"},
      {{{"theme", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string"},
      {{{"theme", 1e20}},
       prefix + "invalid type: floating point `100000000000000000000.0`, expected a string"},
      {{{"theme", -0.0}}, prefix + "invalid type: floating point `-0.0`, expected a string"},
      {{{"theme", 18446744073709551615ull}},
       prefix + "invalid type: integer `18446744073709551615`, expected a string"},
      {{{"theme", true}}, prefix + "invalid type: boolean `true`, expected a string"},
      {{{"theme", Json::array()}}, prefix + "invalid type: sequence, expected a string"},
      {{{"theme", Json::object()}}, prefix + "invalid type: map, expected a string"},
  };
  for (const auto& test : cases) {
    auto result = arg_string(call_with("settings_set_theme", test.args), "theme");
    // Reading error() is valid just for a failed result, so a success has to stop the test here.
    ASSERT_FALSE(result.has_value()) << test.args.dump();
    EXPECT_EQ(result.error(), test.expected);
  }
}

TEST(CommandArgs, TextThatIsNotUtf8IsRefused) {
  // The byte \xff can't occur in UTF-8, and \xc3 opens a two-byte sequence that is cut off here.
  // The explicit length 3 keeps the NUL, where a plain literal would end at "a".
  auto call = call_with(
      "workspace_add_folders",
      {{"one", "bad \xff"}, {"nul", std::string("a\0b", 3)}, {"folderPaths", {"ok", "bad \xc3"}}});
  EXPECT_EQ(arg_string(call, "nul")->size(), 3u);
  EXPECT_EQ(arg_string(call, "one").error(),
            "invalid args `one` for command `workspace_add_folders`: invalid value: byte array, "
            "expected a string");
  // Optional means the key may be absent; a value that is present is checked as strictly as a
  // required one.
  EXPECT_EQ(arg_optional_string(call, "one").error(), arg_string(call, "one").error());
  // One bad element refuses the whole list, and the text names the key but not the element's
  // position.
  EXPECT_EQ(arg_string_list(call, "folderPaths").error(),
            "invalid args `folderPaths` for command `workspace_add_folders`: invalid value: byte "
            "array, expected a string");
  // A JSON value is handed on unread; a type error still quotes it without throwing.
  EXPECT_TRUE(arg_json(call, "one").has_value());
  // The invalid byte is quoted as the replacement character U+FFFD, so the error text is itself
  // valid UTF-8.
  EXPECT_EQ(arg_bool(call, "one").error(),
            "invalid args `one` for command `workspace_add_folders`: invalid type: string \"bad "
            "\uFFFD\", expected a boolean");
}

TEST(CommandArgs, OversizedTextsAreTakenWhole) {
  // 8 << 20 is 8388608 bytes.
  const std::string big(8 << 20, 'x');
  auto call = call_with("workspace_save_markdown", {{"content", big}});
  EXPECT_EQ(arg_string(call, "content")->size(), big.size());
  // The offending value is quoted uncut: the expected size is the fixed text with empty quotes
  // plus the full length of the content.
  EXPECT_EQ(arg_bool(call, "content").error().size(),
            big.size() + std::string("invalid args `content` for command "
                                     "`workspace_save_markdown`: invalid type: string \"\", "
                                     "expected a boolean")
                             .size());
}

TEST(CommandArgs, TypedReadersConvertOrRefuse) {
  // 1.5 isn't truncated, the text "true" isn't turned into a boolean, and 9223372036854775808 is
  // one more than a signed 64-bit integer holds. The last is an invalid value and not an invalid
  // type, because it is an integer.
  auto console = call_with("app_log_renderer_console",
                           {{"level", 1.5}, {"big", 9223372036854775808ull}, {"flag", "true"}});
  EXPECT_EQ(arg_i64(console, "level").error(),
            "invalid args `level` for command `app_log_renderer_console`: invalid type: "
            "floating point `1.5`, expected i64");
  EXPECT_EQ(arg_i64(console, "big").error(),
            "invalid args `big` for command `app_log_renderer_console`: invalid value: integer "
            "`9223372036854775808`, expected i64");
  EXPECT_EQ(arg_bool(console, "flag").error(),
            "invalid args `flag` for command `app_log_renderer_console`: invalid type: string "
            "\"true\", expected a boolean");
  // There are two layers here: the arrow passes through the successful result, and the optional
  // inside it is empty because the key is absent.
  EXPECT_FALSE(arg_optional_string(console, "sourceId")->has_value());

  auto folders = call_with("workspace_add_folders", {{"folderPaths", {"a", 1}}});
  EXPECT_EQ(arg_string_list(folders, "folderPaths").error(),
            "invalid args `folderPaths` for command `workspace_add_folders`: invalid type: integer "
            "`1`, expected a string");

  auto bytes = call_with("settings_set_theme", Json::object());
  // With this flag set the reader reports the bytes payload; without it the empty object would
  // give the "missing required key" text.
  bytes.bytes_payload = true;
  EXPECT_EQ(arg_string(bytes, "theme").error(),
            "invalid args `theme` for command `settings_set_theme`: command settings_set_theme "
            "expected a value for key theme but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace mendrel::commands
