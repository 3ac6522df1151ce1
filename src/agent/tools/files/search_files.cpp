/*
 * Gathers the files a search looks at into one list of the same shape for both workspace kinds.
 * Database entries carry their content and a modification time of 0, while disk files carry a path
 * and a time but no content. An empty `disk_path` is what tells the two apart when the reported
 * name is chosen. Errors from the listing calls are passed on, and without a workspace the error
 * names the calling tool.
 */
#include "agent/tools/files/search_files.h"

#include "agent/tools/files/database_files.h"
#include "agent/tools/files/workspace_paths.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"

namespace mendrel::agent::tools {

std::string SearchFile::path_text() const {
  return disk_path.empty() ? virtual_path : path_component_text(disk_path);
}

Result<std::vector<SearchFile>> list_search_files(const Json& input, const ToolContext& context,
                                                  const AppState& state, std::string_view tool) {
  std::vector<SearchFile> files;
  switch (workspace_kind(context)) {
    case WorkspaceKind::kDatabase: {
      auto workspace_id = database_root_workspace_id(context);
      if (!workspace_id) return fail(workspace_id.error());
      std::vector<AgentDbFile> listed;
      if (auto done = list_agent_db_files(state, *workspace_id, std::nullopt, "", listed); !done) {
        return fail(done.error());
      }
      for (auto& file : listed) {
        // Filled by position, in the field order of SearchFile; the leading braces keep
        // `disk_path` empty.
        files.push_back({{},
                         std::move(file.virtual_path),
                         std::move(file.relative_path),
                         0,
                         std::move(file.content)});
      }
      return files;
    }
    case WorkspaceKind::kFilesystem: {
      auto root = filesystem_tool_root(context);
      if (!root) return fail(root.error());
      auto listed = list_workspace_tool_files(*root, optional_text(input, "path"));
      if (!listed) return fail(listed.error());
      for (auto& file : *listed) {
        files.push_back(
            {std::move(file.path), {}, std::move(file.relative_path), file.modified_ms, {}});
      }
      return files;
    }
    case WorkspaceKind::kNone:
      break;
  }
  return fail(std::string(tool) + " requires an active workspace.");
}

}  // namespace mendrel::agent::tools
