/*
 * Builds the table of tools the agent can call, each entry tying a name, description and parameter
 * schemas to the function that runs the call and to the label and icon that present it. Small
 * adapters give tools with fewer parameters the three-argument form, so every entry is called
 * alike. The table is made on first use and then stays unchanged, which lets the lookup by name
 * hand out plain pointers into it.
 */
#include "agent/tools/tool_table.h"

#include "agent/tools/files/directory_tree.h"
#include "agent/tools/files/edit_write.h"
#include "agent/tools/files/read_file.h"
#include "agent/tools/files/search_tools.h"
#include "agent/tools/shell/bash_tool.h"
#include "agent/tools/shell/powershell_tool.h"
#include "agent/tools/shell/repl_tool.h"
#include "agent/tools/web/web_fetch.h"
#include "agent/tools/web/web_search.h"

namespace mendrel::agent::tools {
namespace {

// A tool that needs no workspace.
template <Result<Json> (*kTool)(const Json&)>
Result<Json> input_only(const Json& input, const ToolContext&, const AppState&) {
  // The tool is a template argument, not a stored value, so each instance is an ordinary function
  // that can stand in the table's run field. Context and state are dropped here; WebFetch and
  // WebSearch are wired this way.
  return kTool(input);
}

// A tool that reads the workspace from the context only.
template <Result<Json> (*kTool)(const Json&, const ToolContext&)>
Result<Json> without_state(const Json& input, const ToolContext& context, const AppState&) {
  // Serves the PowerShell and bash tools, whose functions take no application state. The file
  // tools and repl_tool stand in the table without an adapter.
  return kTool(input, context);
}

Json text() {
  // The JSON library turns a braced list of pairs into an object when each pair starts with a
  // string, so this is {"type": "string"}. The other schemas in this table rely on the same rule.
  return {{"type", "string"}};
}
// The schema comes by value, so a shared one can be passed without being changed. It has to be an
// object, because the library throws when an array or a string is indexed by a key. A description
// already present is replaced.
Json described(Json schema, const std::string& description) {
  schema["description"] = description;
  return schema;
}
Json number(int minimum) {
  // Line offsets and context sizes pass 0, limits and timeouts pass 1. The bound only informs
  // whoever reads the schema; nothing here checks a value against it. The type also admits
  // fractions such as 2.5, which count() in tool_input.cpp passes over.
  return {{"type", "number"}, {"minimum", minimum}};
}
// The trailing underscore is needed because the bare word is a C++ keyword.
Json switch_() {
  return {{"type", "boolean"}};
}

// Shared by the timeouts of REPL, PowerShell and bash. Both figures are only text for the model:
// changing them here moves no limit, so they have to be kept in step with what the three tools
// apply.
constexpr const char* kTimeoutDescription =
    "Optional timeout in milliseconds. Defaults to 10000 and cannot exceed 120000.";
// Used by PowerShell and bash. The bash entry adds a sentence to it and converts it to std::string
// first, since two character pointers cannot be joined with "+".
constexpr const char* kCwdDescription =
    "Optional working directory. May be relative to the active workspace root or an absolute "
    "path inside the active workspace.";
// Goes with the "description" parameter of PowerShell and bash, which is an argument of the
// command and not the description of the tool.
constexpr const char* kWhyDescription = "Optional short description of why this command is needed.";

// Designated initializers must follow the order in which AgentTool declares its fields, and a
// field left out takes its default. Only edit_file and write_file set changes_files, so a new tool
// that writes files has to set it too. Only REPL names a fallback key for its summary. Names must
// be unique, because the lookup stops at the first match and a second entry of the same name would
// never be found. Parameters described as optional go without the trailing true that "path" or
// "command" carries.
std::vector<AgentTool> make_table() {
  // Built once for the two domain lists of WebSearch; each parameter gets its own copy.
  const Json text_list = {{"type", "array"}, {"items", text()}};
  return {
      {.name = "get_workspace_directory_tree",
       .description = "Return a compact directory tree for the active Mendrel workspace. Use "
                      "this before making claims about workspace structure.",
       .parameters = {{"mendrelignore",
                       described(text(),
                                 "Optional .mendrelignore-style ignore patterns separated by "
                                 "newlines or commas.")}},
       .run = workspace_directory_tree_tool,
       .label = "Inspect workspace tree",
       .icon = "folder-tree"},
      {.name = "glob_search",
       .description = "Find files in the active Mendrel workspace by glob pattern. Supports "
                      "patterns like **/*.md and **/*.{ts,tsx}.",
       .parameters = {{"pattern", text(), true}, {"path", text()}},
       .run = glob_search_tool,
       .label = "Find files",
       .icon = "search",
       .summary_key = "pattern"},
      {.name = "grep_search",
       .description =
           "Search text file contents in the active Mendrel workspace with a regular expression.",
       .parameters = {{"pattern", text(), true},
                      {"path", text()},
                      {"glob", text()},
                      {"output_mode",
                       {{"type", "string"}, {"enum", {"files_with_matches", "content", "count"}}}},
                      {"-B", number(0)},
                      {"-A", number(0)},
                      {"-C", number(0)},
                      {"context", number(0)},
                      {"-n", switch_()},
                      {"-i", switch_()},
                      {"type", text()},
                      {"head_limit", number(1)},
                      {"offset", number(0)},
                      {"multiline", switch_()}},
       .run = grep_search_tool,
       .label = "Search content",
       .icon = "search-code",
       .summary_key = "pattern"},
      {.name = "read_file",
       .description = "Read a text file from the active Mendrel workspace. Supports filesystem "
                      "text files and database workspace virtual files.",
       .parameters = {{"path", text(), true}, {"offset", number(0)}, {"limit", number(1)}},
       .run = read_file_tool,
       .label = "Read file",
       .icon = "file-text",
       .summary_key = "path"},
      {.name = "edit_file",
       .description = "Replace exact text in an existing text file inside the active Mendrel "
                      "workspace. Supports filesystem files and database workspace virtual files.",
       .parameters = {{"path", text(), true},
                      {"old_string", text(), true},
                      {"new_string", text(), true},
                      {"replace_all", switch_()}},
       .run = edit_file_tool,
       .label = "Edit file",
       .icon = "file-pen-line",
       .summary_key = "path",
       .changes_files = true},
      {.name = "write_file",
       .description = "Write a complete text file in the active Mendrel workspace. Supports "
                      "filesystem files and database workspace virtual files.",
       .parameters = {{"path", text(), true}, {"content", text(), true}},
       .run = write_file_tool,
       .label = "Write file",
       .icon = "save",
       .summary_key = "path",
       .changes_files = true},
      {.name = "WebFetch",
       .description = "Fetch a URL, convert it into readable text, and answer a prompt about it. "
                      "Use when the user provides a link that needs to be opened or inspected.",
       .parameters = {{"url", {{"type", "string"}, {"format", "uri"}}, true},
                      {"prompt", text(), true}},
       .run = input_only<web_fetch_tool>,
       .label = "Fetch web page",
       .icon = "link",
       .summary_key = "url"},
      {.name = "WebSearch",
       .description = "Search the web for current external information. Use when the user "
                      "enables Web Search or asks for up-to-date information outside the "
                      "workspace.",
       .parameters = {{"query", text(), true},
                      {"allowed_domains", text_list},
                      {"blocked_domains", text_list}},
       .run = input_only<web_search_tool>,
       .label = "Search web",
       .icon = "globe",
       .summary_key = "query"},
      {.name = "REPL",
       .description = "Execute a short Python, JavaScript/Node.js, or shell code snippet in a "
                      "sandboxed subprocess inside the active filesystem workspace.",
       .parameters = {{"code",
                       described(text(),
                                 "Code to execute. Keep it short and use it for verification, "
                                 "calculation, or small transformations."),
                       true},
                      {"language",
                       described(
                           {{"type", "string"},
                            {"enum",
                             {"python", "py", "javascript", "js", "node", "shell", "sh", "bash"}}},
                           "Runtime language. Supported values: python/py, "
                           "javascript/js/node, shell/sh/bash."),
                       true},
                      {"timeout_ms", described(number(1), kTimeoutDescription)}},
       .run = repl_tool,
       .label = "Run code",
       .icon = "play",
       .summary_key = "language",
       .summary_fallback_key = "code"},
      {.name = "PowerShell",
       .description = "Execute a foreground PowerShell command inside the active filesystem "
                      "workspace. Mendrel detects pwsh or powershell from PATH, blocks dangerous "
                      "commands, and does not support background execution.",
       .parameters = {{"command",
                       described(text(),
                                 "The PowerShell command to run. Keep it short and explain the "
                                 "purpose before using it."),
                       true},
                      {"cwd", described(text(), kCwdDescription)},
                      {"timeout", described(number(1), kTimeoutDescription)},
                      {"description", described(text(), kWhyDescription)},
                      {"run_in_background",
                       described(switch_(),
                                 "Optional. Background execution is accepted for compatibility "
                                 "but blocked by Mendrel Agent.")}},
       .run = without_state<powershell_tool>,
       .label = "Run PowerShell",
       .icon = "terminal-square",
       .summary_key = "command"},
      {.name = "run_bash_command",
       .description = "Run a foreground bash command inside the active filesystem workspace. The "
                      "command is sandboxed on macOS, network access is blocked, and writes are "
                      "limited to the workspace.",
       .parameters = {{"command",
                       described(text(),
                                 "The bash command to run. Keep it short and explain the purpose "
                                 "before using it."),
                       true},
                      {"cwd",
                       described(text(), std::string(kCwdDescription) +
                                             " Use an empty string to run at the workspace root.")},
                      {"timeout", described(number(1), kTimeoutDescription)},
                      {"description", described(text(), kWhyDescription)}},
       .run = without_state<run_bash_command_tool>,
       .label = "Run command",
       .icon = "terminal",
       .summary_key = "command"},
  };
}

}  // namespace

const std::vector<AgentTool>& agent_tool_table() {
  // A local static is initialized on the first call, and C++ makes other threads wait until that
  // is done. Later calls return the same vector, so references and pointers to its entries stay
  // valid while the program runs.
  static const std::vector<AgentTool> table = make_table();
  return table;
}

const AgentTool* find_agent_tool(std::string_view name) {
  // Iterates by reference on purpose: with a copy, the address returned below would point at a
  // loop variable that is already gone.
  for (const auto& tool : agent_tool_table()) {
    // The comparison is exact, letter case included: "WebFetch" is found, "webfetch" is not.
    if (tool.name == name) return &tool;
  }
  // An unknown name is an ordinary outcome here, since names come from outside the table; the
  // caller has to test for null before using the entry.
  return nullptr;
}

}  // namespace mendrel::agent::tools
