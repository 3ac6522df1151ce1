// The dispatcher's reading and routing of calls, the argument rules, the constant
// list of definitions (against its golden file) and the presentation of calls.
#include <cstdlib>

#include "agent/tools/definitions.h"
#include "agent/tools/presentation.h"
#include "agent/tools/tool_input.h"
#include "base/json_reader.h"
#include "tool_fixture.h"

namespace mendrel::agent::tools::testing {
namespace {

// An "input" key wins whenever it is present, even when it holds text or null, and its sibling
// keys are then ignored. Text that does not parse completely, such as an object followed by "x",
// counts as an empty object, so a bad call fails later on a missing input. Valid JSON of another
// kind, like the array, is passed through.
TEST(ToolInput, UnwrapsInputAndReadsBadTextAsEmptyObject) {
  const struct {
    const char* arguments;
    Json input;
  } cases[] = {
      {R"({"input": {"path": "a.md"}})", {{"path", "a.md"}}},
      {R"({"path": "a.md"})", {{"path", "a.md"}}},
      {R"( {"input": "text", "path": "a.md"} )", "text"},
      {R"({"input": null, "path": "a.md"})", nullptr},
      {"", Json::object()},
      {R"({"path": "a.md"} x)", Json::object()},
      {"{", Json::object()},
      {"[1, 2]", Json::array({1, 2})},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(parse_tool_input(each.arguments), each.input) << each.arguments;
  }
}

TEST(ToolInput, MessagesOfTimeoutAndSize) {
  // With no earlier output the message stands alone; otherwise it goes on a line of its own after
  // that output.
  EXPECT_EQ(format_timeout_message("", "Command", 10000), "Command exceeded timeout of 10000 ms");
  EXPECT_EQ(format_timeout_message("boom", "REPL execution", 500),
            "boom\nREPL execution exceeded timeout of 500 ms");
  // The limit is 10 * 1024 * 1024 bytes and is itself still allowed.
  EXPECT_FALSE(content_size_error(10485760));
  EXPECT_EQ(content_size_error(10485761),
            "content is too large (10485761 bytes, max 10485760 bytes)");
}

TEST(ToolInput, CountsAreNonNegativeIntegersWrittenPlainly) {
  // The number's written form decides: 3.0 and 1e2 are whole values but parse as floating point,
  // so they are refused. The last value is the largest unsigned 64-bit integer and must survive
  // without rounding or turning negative.
  const Json input = Json::parse(
      R"({"a": 3, "b": 3.0, "c": -1, "d": "3", "e": null, "f": 1e2, "g": 18446744073709551615})");
  EXPECT_EQ(count(input, {"a"}), 3u);
  for (const char* key : {"b", "c", "d", "e", "f", "missing"}) {
    EXPECT_FALSE(count(input, {key})) << key;
  }
  EXPECT_EQ(count(input, {"g"}), 18446744073709551615u);
  EXPECT_EQ(count(input, {"b", "a"}), 3u) << "a later key stands in for an unusable one";
}

class Dispatch : public ToolTest {};

TEST_F(Dispatch, UnknownNamesFailWithTheNameAsReceived) {
  // Names must match exactly: a capital or a trailing blank is enough to miss, and the message
  // repeats the name untrimmed.
  for (const std::string name : {"Read_file", "read_file ", "bash", ""}) {
    auto outcome = execute_agent_tool({name, "{}"}, state, disk());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, "Unsupported Mendrel Agent tool: " + name);
    // The message is also put in the result, so a reader of the result alone still sees the
    // failure.
    EXPECT_EQ(outcome.result, (Json{{"error", *outcome.error}, {"ok", false}}));
  }
}

TEST_F(Dispatch, InputsAreTestedBeforeTheWorkspace) {
  const ToolContext none;
  // The workspace type is compared with its letter case, so this context counts as having no
  // workspace although its root is usable.
  const ToolContext capital{"Filesystem", root.string(), std::nullopt};
  // Each row stops at the first failing check, which fixes their order. For edit_file that is the
  // old string present, the new string present, the old one not empty, the two different, and only
  // then the workspace. A value of the wrong type lets the other spelling stand in: with
  // old_string 1 and oldString "a", the complaint moves on to newString. For run_in_background, by
  // contrast, a null that is present is an error and not an absence.
  const struct {
    const char* tool;
    const char* arguments;
    ToolContext context;
    const char* error;
  } cases[] = {
      {"read_file", "", none, "Missing required tool input: path"},
      {"read_file", R"({"input": "a.md", "path": "a.md"})", none,
       "Missing required tool input: path"},
      {"read_file", R"({"input": {"path": "  "}})", none, "Missing required tool input: path"},
      {"read_file", R"({"path": "a.md"})", none, "read_file requires an active workspace."},
      {"read_file", R"({"path": "a.md"})", capital, "read_file requires an active workspace."},
      {"edit_file", R"({"path": "a.md", "new_string": "x"})", none,
       "Missing required tool input: oldString"},
      {"edit_file", R"({"path": "a.md", "old_string": 1, "oldString": "a"})", none,
       "Missing required tool input: newString"},
      {"edit_file", R"({"path": "a.md", "old_string": "", "new_string": "x"})", none,
       "edit_file old_string cannot be empty."},
      {"edit_file", R"({"path": "a.md", "old_string": "x", "newString": "x"})", none,
       "old_string and new_string must differ"},
      {"edit_file", R"({"path": "a.md", "old_string": "x", "new_string": "y"})", none,
       "edit_file requires an active workspace."},
      {"write_file", R"({"path": "a.md"})", none, "Missing required tool input: content"},
      {"write_file", R"({"path": "a.md", "content": ""})", none,
       "write_file requires an active workspace."},
      {"glob_search", R"({"pattern": " "})", none, "Missing required tool input: pattern"},
      {"glob_search", R"({"pattern": "*"})", none, "glob_search requires an active workspace."},
      {"grep_search", R"({"pattern": "("})", none, "Invalid grep_search regex pattern: "},
      {"grep_search", R"({"pattern": "x"})", none, "grep_search requires an active workspace."},
      {"get_workspace_directory_tree", "not json", none,
       "No active workspace root is available for directory tree inspection."},
      {"WebFetch", "{}", none, "Missing required tool input: url"},
      {"WebSearch", R"({"input": {"query": "x"}})", none,
       "WebSearch query must be at least 2 characters."},
      {"REPL", "{}", none, "REPL language is required."},
      {"REPL", R"({"language": " ", "code": "1"})", none, "REPL language is required."},
      {"PowerShell", R"({"run_in_background": null})", none,
       "PowerShell run_in_background must be a boolean."},
      {"PowerShell", R"({"runInBackground": "yes"})", none,
       "PowerShell run_in_background must be a boolean."},
  };
  for (const auto& each : cases) {
    auto outcome = execute_agent_tool({each.tool, each.arguments}, state, each.context);
    ASSERT_TRUE(outcome.error) << each.tool << " " << each.arguments << "\n" << outcome;
    // Only the beginning is compared, because the regex error is followed by the details of the
    // pattern's fault.
    EXPECT_TRUE(outcome.error->starts_with(each.error))
        << each.tool << " " << each.arguments << "\n"
        << outcome;
  }
}

TEST_F(Dispatch, WriteContentIsMeasuredBeforeTheWorkspace) {
  // At exactly the limit the size check passes and the call goes on to the missing workspace; one
  // byte more and the size error comes first.
  const std::string at_limit(10485760, 'a');
  EXPECT_EQ(error("write_file", {{"path", "a.md"}, {"content", at_limit}}, {}),
            "write_file requires an active workspace.");
  EXPECT_EQ(error("write_file", {{"path", "a.md"}, {"content", at_limit + "a"}}, {}),
            "content is too large (10485761 bytes, max 10485760 bytes)");
}

TEST_F(Dispatch, WorkspaceRootsAreRequiredAndCanonical) {
  EXPECT_EQ(error("read_file", {{"path", "a.md"}}, {"filesystem", "   ", std::nullopt}),
            "No active filesystem workspace root is available.");
  // The root is resolved before the file is looked for, so a missing directory gives the system's
  // own error text with its number.
  EXPECT_EQ(error("read_file", {{"path", "a.md"}}, {"filesystem", (root / "gone").string(), {}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(error("read_file", {{"path", "a.md"}}, {"database", std::nullopt, std::nullopt}),
            "No active database workspace root is available.");
  // The address scheme is matched with its letter case.
  EXPECT_EQ(error("read_file", {{"path", "a.md"}}, {"database", "MENDREL-DB://root/w1", {}}),
            "Invalid database workspace root path.");
}

TEST(ToolDefinitions, MatchTheGoldenFile) {
  // The test needs this variable to find the golden file. The check must come before the path is
  // built, since a path cannot be made from a null pointer.
  const char* source = std::getenv("MENDREL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream golden(std::filesystem::path(source) / "tests/agent/tool_definitions.json");
  std::stringstream expected;
  // A golden file that cannot be opened leaves the expected text empty, so the comparison fails
  // instead of passing unnoticed.
  expected << golden.rdbuf();
  // The writer's text has no final newline, so one is added to match the file. A change to any
  // definition has to be made in the golden file as well.
  EXPECT_EQ(json::write_pretty(agent_tool_definitions()) + "\n", expected.str());
}

TEST(ToolDefinitions, ShapeOfTheList) {
  const Json tools = agent_tool_definitions();
  EXPECT_EQ(tools, agent_tool_definitions());
  std::vector<std::string> names;
  for (const auto& tool : tools) {
    names.push_back(tool["function"]["name"]);
    const auto& parameters = tool["function"]["parameters"];
    // Every tool takes a single "input" object, and neither level accepts unknown keys. This is
    // the wrapper that parse_tool_input removes again.
    EXPECT_EQ(parameters["required"], Json::array({"input"}));
    EXPECT_EQ(parameters["additionalProperties"], false);
    EXPECT_EQ(parameters["properties"]["input"]["additionalProperties"], false);
    EXPECT_TRUE(parameters["properties"]["input"]["required"].is_array());
  }
  // The order counts as well as the names; the check below picks grep_search by its index, 2.
  EXPECT_EQ(names,
            (std::vector<std::string>{"get_workspace_directory_tree", "glob_search", "grep_search",
                                      "read_file", "edit_file", "write_file", "WebFetch",
                                      "WebSearch", "REPL", "PowerShell", "run_bash_command"}));
  // Matching the dumped text pins the order of the keys and the dashes in the option names.
  const std::string grep = tools[2]["function"]["parameters"]["properties"]["input"].dump();
  EXPECT_NE(grep.find(R"("properties":{"-A":{"minimum":0,"type":"number"},"-B")"),
            std::string::npos)
      << grep;
}

TEST(ToolPresentation, LabelsIconsAndSummaries) {
  // No summary and an empty one are different results. A missing or non-text path gives none,
  // while a blank language gives "" because a language that is present is used even when blank;
  // the code stands in only without one. Code over several lines is condensed to one. The tree's
  // summary is fixed, so its arguments need not parse.
  const struct {
    const char* name;
    const char* arguments;
    const char* label;
    const char* icon;
    std::optional<std::string> summary;
  } cases[] = {
      {"get_workspace_directory_tree", "not json", "Inspect workspace tree", "folder-tree",
       "Current workspace"},
      {"read_file", R"({"input": {"path": " a.md "}})", "Read file", "file-text", "a.md"},
      {"read_file", R"({"path": "a.md"})", "Read file", "file-text", "a.md"},
      {"read_file", R"({"path": 5})", "Read file", "file-text", std::nullopt},
      {"read_file", R"({"input": "a.md"})", "Read file", "file-text", std::nullopt},
      {"REPL", R"({"language": "python", "code": "x"})", "Run code", "play", "python"},
      {"REPL", R"({"language": "  ", "code": "x"})", "Run code", "play", ""},
      {"REPL", "{\"code\": \"for x in y:\\n    print(x)\"}", "Run code", "play",
       "for x in y: print(x)"},
      {"run_bash_command", R"({"command": "ls"})", "Run command", "terminal", "ls"},
      {"PowerShell", R"({"command": "ls"})", "Run PowerShell", "terminal-square", "ls"},
      {"webfetch", R"({"url": "x"})", "Run tool", "terminal", std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(tool_display_label(each.name), each.label) << each.name;
    EXPECT_EQ(tool_icon_name(each.name), each.icon) << each.name;
    EXPECT_EQ(tool_call_summary(each.name, each.arguments), each.summary)
        << each.name << " " << each.arguments;
  }
}

TEST(ToolPresentation, CondensesToNinetyBytes) {
  // Text over the limit is cut to 87 characters plus three dots, 90 in all.
  EXPECT_EQ(condense_summary_text(std::string(100, 'a')), std::string(87, 'a') + "...");
  EXPECT_EQ(condense_summary_text(std::string(90, 'a')), std::string(90, 'a'));
  // Runs of white space shrink to one blank, and the ends are trimmed, before the length is
  // tested: 44 + 1 + 45 is exactly 90, so nothing is cut although the raw text is longer.
  EXPECT_EQ(condense_summary_text(" \t" + std::string(44, 'a') + "\n\n " + std::string(45, 'b') +
                                  "\u3000"),
            std::string(44, 'a') + " " + std::string(45, 'b'));
  // The limit is tested in bytes but the cut is made in characters. Forty characters of three
  // bytes are 120 bytes, over 90, so the dots are added; yet 40 is below 87, so no character is
  // dropped.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\u4e2d";
  EXPECT_EQ(condense_summary_text(wide), wide + "...");
}

}  // namespace
}  // namespace mendrel::agent::tools::testing
