// PowerShell: one short foreground command of the model, screened, run by `pwsh` (else
// `powershell`) from PATH in a folder of the active disk workspace.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

// The result record, also for refusals; an error only for a background flag that is
// not a boolean.
Result<Json> powershell_tool(const Json& input, const ToolContext& context);

// The canonical folder a cwd names inside the root (the root itself when blank).
Result<std::filesystem::path> resolve_powershell_cwd(const std::filesystem::path& root,
                                                     const std::optional<std::string>& cwd);

}  // namespace mendrel::agent::tools
