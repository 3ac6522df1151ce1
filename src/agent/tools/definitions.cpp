#include "agent/tools/definitions.h"

#include <string>
#include <utility>
#include <vector>

namespace mendrel::agent::tools {
namespace {

struct Parameter {
  std::string key;
  Json schema;
  bool required = false;
};

Json text() {
  return {{"type", "string"}};
}
Json described(Json schema, const std::string& description) {
  schema["description"] = description;
  return schema;
}
Json number(int minimum) {
  return {{"type", "number"}, {"minimum", minimum}};
}
Json switch_() {
  return {{"type", "boolean"}};
}

Json tool(const char* name, const char* description, const std::vector<Parameter>& parameters) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const auto& parameter : parameters) {
    properties[parameter.key] = parameter.schema;
    if (parameter.required) required.push_back(parameter.key);
  }
  const Json input = {{"type", "object"},
                      {"properties", std::move(properties)},
                      {"required", std::move(required)},
                      {"additionalProperties", false}};
  return {{"type", "function"},
          {"function",
           {{"name", name},
            {"description", description},
            {"parameters",
             {{"type", "object"},
              {"properties", {{"input", input}}},
              {"required", Json::array({"input"})},
              {"additionalProperties", false}}}}}};
}

constexpr const char* kTimeoutDescription =
    "Optional timeout in milliseconds. Defaults to 10000 and cannot exceed 120000.";
constexpr const char* kCwdDescription =
    "Optional working directory. May be relative to the active workspace root or an absolute "
    "path inside the active workspace.";
constexpr const char* kWhyDescription = "Optional short description of why this command is needed.";

}  // namespace

Json agent_tool_definitions() {
  const Json text_list = {{"type", "array"}, {"items", text()}};
  return Json::array({
      tool("get_workspace_directory_tree",
           "Return a compact directory tree for the active Mendrel workspace. Use this before "
           "making claims about workspace structure.",
           {{"mendrelignore",
             described(text(),
                       "Optional .mendrelignore-style ignore patterns separated by newlines or "
                       "commas.")}}),
      tool("glob_search",
           "Find files in the active Mendrel workspace by glob pattern. Supports patterns like "
           "**/*.md and **/*.{ts,tsx}.",
           {{"pattern", text(), true}, {"path", text()}}),
      tool("grep_search",
           "Search text file contents in the active Mendrel workspace with a regular expression.",
           {{"pattern", text(), true},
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
            {"multiline", switch_()}}),
      tool("read_file",
           "Read a text file from the active Mendrel workspace. Supports filesystem text files "
           "and database workspace virtual files.",
           {{"path", text(), true}, {"offset", number(0)}, {"limit", number(1)}}),
      tool("edit_file",
           "Replace exact text in an existing text file inside the active Mendrel workspace. "
           "Supports filesystem files and database workspace virtual files.",
           {{"path", text(), true},
            {"old_string", text(), true},
            {"new_string", text(), true},
            {"replace_all", switch_()}}),
      tool("write_file",
           "Write a complete text file in the active Mendrel workspace. Supports filesystem "
           "files and database workspace virtual files.",
           {{"path", text(), true}, {"content", text(), true}}),
      tool("WebFetch",
           "Fetch a URL, convert it into readable text, and answer a prompt about it. Use when "
           "the user provides a link that needs to be opened or inspected.",
           {{"url", {{"type", "string"}, {"format", "uri"}}, true}, {"prompt", text(), true}}),
      tool("WebSearch",
           "Search the web for current external information. Use when the user enables Web "
           "Search or asks for up-to-date information outside the workspace.",
           {{"query", text(), true},
            {"allowed_domains", text_list},
            {"blocked_domains", text_list}}),
      tool("REPL",
           "Execute a short Python, JavaScript/Node.js, or shell code snippet in a sandboxed "
           "subprocess inside the active filesystem workspace.",
           {{"code",
             described(text(),
                       "Code to execute. Keep it short and use it for verification, "
                       "calculation, or small transformations."),
             true},
            {"language",
             described(
                 {{"type", "string"},
                  {"enum", {"python", "py", "javascript", "js", "node", "shell", "sh", "bash"}}},
                 "Runtime language. Supported values: python/py, javascript/js/node, "
                 "shell/sh/bash."),
             true},
            {"timeout_ms", described(number(1), kTimeoutDescription)}}),
      tool("PowerShell",
           "Execute a foreground PowerShell command inside the active filesystem workspace. "
           "Mendrel detects pwsh or powershell from PATH, blocks dangerous commands, and does "
           "not support background execution.",
           {{"command",
             described(text(),
                       "The PowerShell command to run. Keep it short and explain the purpose "
                       "before using it."),
             true},
            {"cwd", described(text(), kCwdDescription)},
            {"timeout", described(number(1), kTimeoutDescription)},
            {"description", described(text(), kWhyDescription)},
            {"run_in_background",
             described(switch_(),
                       "Optional. Background execution is accepted for compatibility but "
                       "blocked by Mendrel Agent.")}}),
      tool("run_bash_command",
           "Run a foreground bash command inside the active filesystem workspace. The command "
           "is sandboxed on macOS, network access is blocked, and writes are limited to the "
           "workspace.",
           {{"command",
             described(text(),
                       "The bash command to run. Keep it short and explain the purpose before "
                       "using it."),
             true},
            {"cwd", described(text(), std::string(kCwdDescription) +
                                          " Use an empty string to run at the workspace root.")},
            {"timeout", described(number(1), kTimeoutDescription)},
            {"description", described(text(), kWhyDescription)}}),
  });
}

}  // namespace mendrel::agent::tools
