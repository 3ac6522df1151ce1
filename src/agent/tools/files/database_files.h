// The file tools over database workspaces: the active workspace from the runtime
// context, files read by entry path or workspace-relative path, listings and the
// tree walk (reads), and the writes that change or create entries, with folders
// made on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/files/patterns.h"
#include "agent/tools/tool_call.h"
#include "base/result.h"
#include "database/database.h"

namespace mendrel::agent::tools {

// One live entry row as the tools hold it.
struct AgentDbEntry {
  std::string id;
  std::string name;
  std::int64_t entry_type = 1;
  std::string content;
};

// One file of a workspace listing.
struct AgentDbFile {
  std::string virtual_path;   // "mendrel-db://entry/{id}"
  std::string relative_path;  // folder names and its own, joined with "/"
  std::string content;
};

struct TreeCounters {
  std::uint64_t directories = 0;
  std::uint64_t files = 0;
  std::uint64_t ignored = 0;
  std::uint64_t unreadable = 0;
};

std::string agent_db_entry_path(std::string_view id);

// The id after "mendrel-db://root/" in the context's trimmed workspace root.
Result<std::string> database_root_workspace_id(const ToolContext& context);
// A live file of the workspace by entry path, or by relative path (slashes normalised).
Result<AgentDbEntry> read_agent_db_file(const AppState& state, const std::string& workspace_id,
                                        std::string_view path);
// Live children: folders first, then by name in byte order.
Result<std::vector<AgentDbEntry>> list_agent_db_children(const AppState& state,
                                                         const std::string& workspace_id,
                                                         const std::optional<std::string>& parent);
// Every file below `parent`, depth first; a folder met twice (a parent cycle) is not
// entered again.
Status list_agent_db_files(const AppState& state, const std::string& workspace_id,
                           const std::optional<std::string>& parent, const std::string& prefix,
                           std::vector<AgentDbFile>& files);
// The live workspace's name: "Database workspace not found." when there is none.
Result<std::string> agent_db_workspace_name(const AppState& state, const std::string& workspace_id);
// Appends tree lines for the directory-tree tool, to depth 8, entering no folder once
// 1,201 lines exist.
Status walk_agent_db_tree(const AppState& state, const std::string& workspace_id,
                          const std::optional<std::string>& parent, const std::string& prefix,
                          const IgnorePatterns& patterns, std::vector<std::string>& lines,
                          TreeCounters& counters, std::uint64_t depth);

// Writes.
Result<std::optional<AgentDbEntry>> find_agent_db_child(const AppState& state,
                                                        const std::string& workspace_id,
                                                        const std::optional<std::string>& parent,
                                                        const std::string& name);
Result<std::string> insert_agent_db_entry(const AppState& state, const std::string& workspace_id,
                                          const std::optional<std::string>& parent,
                                          const std::string& name, std::int64_t entry_type,
                                          const std::string& content);
// "Database file not found." when no live entry changed.
Status update_agent_db_content(const AppState& state, const std::string& id,
                               const std::string& content);

}  // namespace mendrel::agent::tools
