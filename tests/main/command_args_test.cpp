#include "main/command_args.h"

#include <gtest/gtest.h>

namespace mendrel::commands {
namespace {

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
  const Case cases[] = {
      {Json::object(), prefix + "command settings_set_theme missing required key theme"},
      {{{"theme", nullptr}}, prefix + "invalid type: null, expected a string"},
      {{{"theme", 5}}, prefix + "invalid type: integer `5`, expected a string"},
      {{{"theme", -5}}, prefix + "invalid type: integer `-5`, expected a string"},
      {{{"theme", 1.5}}, prefix + "invalid type: floating point `1.5`, expected a string"},
      {{{"theme", true}}, prefix + "invalid type: boolean `true`, expected a string"},
      {{{"theme", Json::array()}}, prefix + "invalid type: sequence, expected a string"},
      {{{"theme", Json::object()}}, prefix + "invalid type: map, expected a string"},
  };
  for (const auto& test : cases) {
    auto result = arg_string(call_with("settings_set_theme", test.args), "theme");
    ASSERT_FALSE(result.has_value()) << test.args.dump();
    EXPECT_EQ(result.error(), test.expected);
  }
}

TEST(CommandArgs, TypedReadersConvertOrRefuse) {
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
  EXPECT_FALSE(arg_optional_string(console, "sourceId")->has_value());

  auto folders = call_with("workspace_add_folders", {{"folderPaths", {"a", 1}}});
  EXPECT_EQ(arg_string_list(folders, "folderPaths").error(),
            "invalid args `folderPaths` for command `workspace_add_folders`: invalid type: integer "
            "`1`, expected a string");

  auto bytes = call_with("settings_set_theme", Json::object());
  bytes.bytes_payload = true;
  EXPECT_EQ(arg_string(bytes, "theme").error(),
            "invalid args `theme` for command `settings_set_theme`: command settings_set_theme "
            "expected a value for key theme but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace mendrel::commands
