// What one tool call of the model brings and what it answers: the records shared by
// the dispatcher and every tool.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mendrel::agent::tools {

using Json = nlohmann::json;

// One call as the model sent it: the tool's name and the JSON text of its arguments.
struct ToolCall {
  std::string name;
  std::string arguments;
};

// What the tools read of the turn's runtime context; an absent context is the
// default value (every field absent).
struct ToolContext {
  std::optional<std::string> workspace_type;
  std::optional<std::string> workspace_root_path;
  std::optional<std::string> current_file_path;
};

// The dispatcher's answer: on failure `error` holds the text and `result` is
// {"error": text, "ok": false}.
struct ToolOutcome {
  std::optional<std::string> error;
  Json result;
};

}  // namespace mendrel::agent::tools
