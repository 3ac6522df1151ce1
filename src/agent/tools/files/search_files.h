// The files the two search tools look through: the disk walk below the search folder,
// or every file of the database workspace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/tool_call.h"
#include "base/result.h"
#include "database/database.h"

namespace mendrel::agent::tools {

struct SearchFile {
  std::string disk_path;     // empty in a database workspace
  std::string virtual_path;  // "mendrel-db://entry/{id}" in a database workspace
  std::string relative_path;
  std::int64_t modified_ms = 0;
  std::string content;  // database files only; disk files are read when needed

  // The name the tools report.
  std::string path_text() const;
};

// Fails with "{tool} requires an active workspace." without one; `path` narrows a
// disk search only.
Result<std::vector<SearchFile>> list_search_files(const Json& input, const ToolContext& context,
                                                  const AppState& state, std::string_view tool);

}  // namespace mendrel::agent::tools
