#include "agent/tools/files/edit_write.h"

#include <sys/stat.h>

#include "agent/tools/files/database_files.h"
#include "agent/tools/files/read_file.h"
#include "agent/tools/files/workspace_paths.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "workspace/containment.h"
#include "workspace/database_entries.h"
#include "workspace/disk_entries.h"

namespace mendrel::agent::tools {
namespace {

constexpr std::string_view kEntryPrefix = "mendrel-db://entry/";
constexpr std::string_view kDatabasePrefix = "mendrel-db://";

// Whether anything, a dangling link included, stands at the path.
bool exists_no_follow(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Json edit_file_result(const std::string& file_path, const std::string& old_string,
                      const std::string& new_string, const std::string& before,
                      const std::string& after, bool replace_all, std::string_view kind) {
  return {{"filePath", file_path},
          {"gitDiff", nullptr},
          {"newString", new_string},
          {"oldString", old_string},
          {"originalFile", before},
          {"replaceAll", replace_all},
          {"structuredPatch", build_structured_patch(before, after)},
          {"userModified", false},
          {"workspaceType", kind}};
}

Json write_file_result(const std::string& file_path, const std::string& content,
                       const std::optional<std::string>& previous, std::string_view kind) {
  return {{"content", content},
          {"filePath", file_path},
          {"gitDiff", nullptr},
          {"originalFile", previous ? Json(*previous) : Json(nullptr)},
          {"structuredPatch", build_structured_patch(previous.value_or(""), content)},
          {"type", previous ? "update" : "create"},
          {"workspaceType", kind}};
}

bool is_valid_db_segment(std::string_view segment) {
  return !segment.empty() && segment != "." && segment != ".." &&
         segment.find('\\') == std::string_view::npos &&
         segment.find('\0') == std::string_view::npos;
}

// Replaces an existing database file's text and answers the write record.
Result<Json> overwrite_db_file(const AppState& state, const AgentDbEntry& entry,
                               const std::string& content) {
  if (auto updated = update_agent_db_content(state, entry.id, content); !updated) {
    return fail(updated.error());
  }
  return write_file_result(agent_db_entry_path(entry.id), content, entry.content, "database");
}

Result<Json> write_disk_file(const ToolContext& context, const std::string& path,
                             const std::string& content) {
  auto root = filesystem_tool_root(context);
  if (!root) return fail(root.error());
  auto target = resolve_write_tool_path(*root, path);
  if (!target) return fail(target.error());
  std::optional<std::string> previous;
  if (exists_no_follow(*target)) {
    auto text = read_tool_text_file(*target);
    if (!text) return fail(text.error());
    previous = std::move(*text);
  }
  // Never in place: a new file must not exist yet (a link included), and an old one is
  // replaced whole by a rename.
  auto written = previous ? workspace::write_file_atomically(*target, content)
                          : text_status(workspace::write_new_file(*target, content));
  if (!written) return fail(written.error());
  return write_file_result(path_to_string(*target), content, previous, "filesystem");
}

Result<Json> write_db_file(const ToolContext& context, const AppState& state,
                           const std::string& path, const std::string& content) {
  auto workspace_id = database_root_workspace_id(context);
  if (!workspace_id) return fail(workspace_id.error());
  if (path.starts_with(kEntryPrefix)) {
    auto entry = read_agent_db_file(state, *workspace_id, path);
    if (!entry) return fail(entry.error());
    return overwrite_db_file(state, *entry, content);
  }
  return write_agent_db_file(state, *workspace_id, path, content);
}

struct EditedText {
  std::string file_path;
  std::string before;
  std::string after;
};

Result<EditedText> edit_db_file(const ToolContext& context, const AppState& state,
                                const std::string& path, const std::string& old_string,
                                const std::string& new_string, bool replace_all) {
  auto workspace_id = database_root_workspace_id(context);
  if (!workspace_id) return fail(workspace_id.error());
  auto entry = read_agent_db_file(state, *workspace_id, path);
  if (!entry) return fail(entry.error());
  auto after = apply_text_edit(entry->content, old_string, new_string, replace_all);
  if (!after) return fail(after.error());
  if (auto updated = update_agent_db_content(state, entry->id, *after); !updated) {
    return fail(updated.error());
  }
  return EditedText{agent_db_entry_path(entry->id), std::move(entry->content), std::move(*after)};
}

Result<EditedText> edit_disk_file(const ToolContext& context, const std::string& path,
                                  const std::string& old_string, const std::string& new_string,
                                  bool replace_all) {
  auto root = filesystem_tool_root(context);
  if (!root) return fail(root.error());
  auto file = resolve_read_tool_path(*root, path);
  if (!file) return fail(file.error());
  auto before = read_tool_text_file(*file);
  if (!before) return fail(before.error());
  auto after = apply_text_edit(*before, old_string, new_string, replace_all);
  if (!after) return fail(after.error());
  if (auto written = workspace::write_file_atomically(*file, *after); !written) {
    return fail(written.error());
  }
  return EditedText{path_to_string(*file), std::move(*before), std::move(*after)};
}

}  // namespace

Result<std::string> apply_text_edit(std::string_view text, std::string_view old_string,
                                    std::string_view new_string, bool replace_all) {
  auto found = text.find(old_string);
  if (found == std::string_view::npos) return fail("old_string not found in file");
  std::string edited;
  std::size_t copied = 0;
  while (found != std::string_view::npos) {
    edited.append(text.substr(copied, found - copied));
    edited.append(new_string);
    copied = found + old_string.size();
    if (!replace_all) break;
    found = text.find(old_string, copied);
  }
  edited.append(text.substr(copied));
  if (auto too_large = content_size_error(edited.size())) return fail(*too_large);
  return edited;
}

std::vector<std::string> split_patch_lines(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '\r') {
      unified.push_back('\n');
      if (index + 1 < text.size() && text[index + 1] == '\n') ++index;
    } else {
      unified.push_back(text[index]);
    }
  }
  std::vector<std::string> lines;
  if (unified.empty()) return lines;
  std::size_t start = 0;
  while (true) {
    const auto end = unified.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(unified.substr(start));
      break;
    }
    lines.push_back(unified.substr(start, end - start));
    start = end + 1;
    if (start == unified.size()) break;
  }
  return lines;
}

Json build_structured_patch(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return Json::array();
  const auto old_lines = split_patch_lines(old_text);
  const auto new_lines = split_patch_lines(new_text);
  Json lines = Json::array();
  for (const auto& line : old_lines) lines.push_back("-" + line);
  for (const auto& line : new_lines) lines.push_back("+" + line);
  return Json::array({{{"lines", std::move(lines)},
                       {"newLines", new_lines.size()},
                       {"newStart", 1},
                       {"oldLines", old_lines.size()},
                       {"oldStart", 1}}});
}

Result<std::filesystem::path> resolve_write_tool_path(const std::filesystem::path& root,
                                                      std::string_view path) {
  if (has_parent_dir_segment(path)) {
    return fail("write_file path cannot contain parent-directory traversal.");
  }
  if (path.find('\0') != std::string_view::npos) {
    return fail("write_file path cannot contain NUL bytes.");
  }
  auto candidate = candidate_path(root, path);
  // "notes/" names the entry "notes".
  while (candidate.has_relative_path() && !candidate.has_filename())
    candidate = candidate.parent_path();
  if (exists_no_follow(candidate)) return canonical_file_inside(root, candidate, "write_file");
  const auto parent = candidate.parent_path();
  if (!candidate.has_relative_path() || parent.empty())
    return fail("write_file parent path is invalid.");
  auto ancestor = parent;
  while (!exists_no_follow(ancestor)) {
    if (!ancestor.has_relative_path()) break;
    ancestor = ancestor.parent_path();
  }
  if (!exists_no_follow(ancestor) || !workspace::path_is_within(root, ancestor)) {
    return fail("write_file parent path is outside the active workspace root.");
  }
  auto canonical_ancestor = canonicalize_path(ancestor);
  if (!canonical_ancestor) return canonical_ancestor;
  if (!workspace::path_is_within(root, *canonical_ancestor)) {
    return fail("write_file parent path escapes the active workspace root.");
  }
  std::error_code error;
  if (!std::filesystem::is_directory(*canonical_ancestor, error)) {
    return fail("write_file parent path must be a directory.");
  }
  std::filesystem::create_directories(parent, error);
  if (error) return fail(io_error_text(error));
  auto canonical_parent = canonicalize_path(parent);
  if (!canonical_parent) return canonical_parent;
  if (!workspace::path_is_within(root, *canonical_parent)) {
    return fail("write_file parent path escapes the active workspace root.");
  }
  return candidate;
}

Result<Json> write_agent_db_file(const AppState& state, const std::string& workspace_id,
                                 const std::string& path, const std::string& content) {
  if (path.starts_with(kDatabasePrefix)) {
    return fail(
        "write_file database paths must use mendrel-db://entry/... or a workspace-relative "
        "path.");
  }
  if (path.starts_with('/')) return fail("write_file database relative paths cannot start with /.");
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    segments.push_back(path.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const auto& segment : segments) {
    if (!is_valid_db_segment(segment)) {
      return fail("write_file database path contains an invalid segment.");
    }
  }
  // Entries of a workspace that is not there (or was removed) would be rows nobody sees.
  if (auto live = agent_db_workspace_name(state, workspace_id); !live) return fail(live.error());
  std::optional<std::string> parent;
  for (std::size_t index = 0; index + 1 < segments.size(); ++index) {
    auto child = find_agent_db_child(state, workspace_id, parent, segments[index]);
    if (!child) return fail(child.error());
    if (*child && (*child)->entry_type != workspace::kFolderEntry) {
      return fail("write_file database path crosses an existing file.");
    }
    if (*child) {
      parent = (*child)->id;
      continue;
    }
    auto created = insert_agent_db_entry(state, workspace_id, parent, segments[index],
                                         workspace::kFolderEntry, "");
    if (!created) return fail(created.error());
    parent = std::move(*created);
  }
  const auto& name = segments.back();
  auto existing = find_agent_db_child(state, workspace_id, parent, name);
  if (!existing) return fail(existing.error());
  if (*existing) {
    if ((*existing)->entry_type != workspace::kFileEntry) {
      return fail("write_file path must point to a database file.");
    }
    return overwrite_db_file(state, **existing, content);
  }
  auto created =
      insert_agent_db_entry(state, workspace_id, parent, name, workspace::kFileEntry, content);
  if (!created) return fail(created.error());
  return write_file_result(agent_db_entry_path(*created), content, std::nullopt, "database");
}

Result<Json> edit_file_tool(const Json& input, const ToolContext& context, const AppState& state) {
  auto path = required_trimmed_text(input, "path");
  if (!path) return fail(path.error());
  auto old_string = required_exact_text(input, {"old_string", "oldString"});
  if (!old_string) return fail(old_string.error());
  auto new_string = required_exact_text(input, {"new_string", "newString"});
  if (!new_string) return fail(new_string.error());
  const bool replace_all = flag(input, {"replace_all", "replaceAll"});
  if (old_string->empty()) return fail("edit_file old_string cannot be empty.");
  if (*old_string == *new_string) return fail("old_string and new_string must differ");

  const auto kind = workspace_kind(context);
  Result<EditedText> edited = fail("edit_file requires an active workspace.");
  if (kind == WorkspaceKind::kDatabase) {
    edited = edit_db_file(context, state, *path, *old_string, *new_string, replace_all);
  } else if (kind == WorkspaceKind::kFilesystem) {
    edited = edit_disk_file(context, *path, *old_string, *new_string, replace_all);
  }
  if (!edited) return fail(edited.error());
  return edit_file_result(edited->file_path, *old_string, *new_string, edited->before,
                          edited->after, replace_all, workspace_kind_name(kind));
}

Result<Json> write_file_tool(const Json& input, const ToolContext& context, const AppState& state) {
  auto path = required_trimmed_text(input, "path");
  if (!path) return fail(path.error());
  auto content = required_exact_text(input, {"content"});
  if (!content) return fail(content.error());
  if (auto too_large = content_size_error(content->size())) return fail(*too_large);
  switch (workspace_kind(context)) {
    case WorkspaceKind::kDatabase:
      return write_db_file(context, state, *path, *content);
    case WorkspaceKind::kFilesystem:
      return write_disk_file(context, *path, *content);
    case WorkspaceKind::kNone:
      break;
  }
  return fail("write_file requires an active workspace.");
}

}  // namespace mendrel::agent::tools
