// Confining the disk file tools to the active workspace root: the canonical root,
// model-supplied paths resolved inside it, and the walk that lists its files for the
// search tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tools/files/patterns.h"
#include "agent/tools/tool_call.h"
#include "base/result.h"

namespace mendrel::agent::tools {

// One disk file found by the walk.
struct WorkspaceFileEntry {
  std::string path;           // absolute, the searched folder joined with the names below it
  std::string relative_path;  // below the workspace root, joined with "/"
  std::int64_t modified_ms = 0;
};

// Whether some "/"- or "\"-separated piece is exactly "..".
bool has_parent_dir_segment(std::string_view path);
// The canonical form of the context's workspace root.
Result<std::filesystem::path> filesystem_tool_root(const ToolContext& context);
// An absolute path as given, else the path joined onto the root.
std::filesystem::path candidate_path(const std::filesystem::path& root, std::string_view path);
// The canonical path of an existing regular file inside the root.
Result<std::filesystem::path> resolve_read_tool_path(const std::filesystem::path& root,
                                                     std::string_view path);
// The canonical form of an existing path, refused ("{tool} path escapes the active
// workspace root.", "{tool} path must point to a file.") unless it is a regular file
// inside the root.
Result<std::filesystem::path> canonical_file_inside(const std::filesystem::path& root,
                                                    const std::filesystem::path& candidate,
                                                    std::string_view tool);
// The files under the search folder (the root when `path` is absent or blank), ignored
// entries and symbolic links left out, in walk order.
Result<std::vector<WorkspaceFileEntry>> list_workspace_tool_files(
    const std::filesystem::path& root, const std::optional<std::string>& path);
// Appends the files below `directory`; folders that cannot be listed add nothing.
void walk_workspace_files(const std::filesystem::path& root, const std::filesystem::path& directory,
                          const IgnorePatterns& patterns, std::vector<WorkspaceFileEntry>& files);

// Entries of one folder as the directory listing gives them, links told apart
// without following them.
enum class EntryKind { kFile, kDirectory, kSymlink };
struct DirectoryEntry {
  std::string name;  // bytes as on disk
  EntryKind kind;
};
// Fails with the system's text when the folder cannot be listed.
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory);

}  // namespace mendrel::agent::tools
