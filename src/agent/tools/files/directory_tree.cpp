/*
 * Renders the active workspace as an indented text tree with counts, for disk folders and database
 * workspaces alike. The tool loads the ignore patterns, lets the walker for the workspace kind
 * append lines and counters, then cuts the text to size and joins it for the result. Both walkers
 * begin at depth 1 under a root line that the tool adds itself, which is why that line has no
 * indentation.
 */
#include "agent/tools/files/directory_tree.h"

#include <glib.h>

#include <algorithm>
#include <chrono>

#include "agent/tools/files/database_files.h"
#include "agent/tools/files/patterns.h"
#include "agent/tools/files/workspace_paths.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

constexpr std::uint64_t kMaxDepth = 8;
constexpr std::size_t kMaxLines = 1200;
constexpr std::size_t kMaxTreeChars = 30000;
constexpr std::string_view kTruncatedMarker =
    "\n... truncated because the directory tree exceeded Mendrel Agent limits.";

void walk_directory_tree(const std::filesystem::path& folder, const std::string& relative_prefix,
                         const IgnoreMatcher& ignore, std::vector<std::string>& lines,
                         TreeCounters& counters, std::uint64_t depth) {
  if (depth > kMaxDepth || lines.size() > kMaxLines) return;
  auto entries = list_directory(folder);
  // An unreadable folder does not stop the walk: its line is already in the tree, and only the
  // counter shows that its contents are absent.
  if (!entries) {
    ++counters.unreadable;
    return;
  }
  // Directory order depends on the filesystem, so sorting keeps the tree stable between calls.
  // Files and folders are mixed here, unlike in the database walk, which puts folders first.
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : *entries) {
    // Links get neither a line nor a count. Not following them keeps the walk inside the root and
    // free of link loops.
    if (entry.kind == EntryKind::kSymlink) continue;
    const std::string name = path_component_text(entry.name);
    const std::string relative = relative_prefix.empty() ? name : relative_prefix + "/" + name;
    const bool is_folder = entry.kind == EntryKind::kDirectory;
    if (ignore.ignores(relative, name, is_folder)) {
      ++counters.ignored;
      continue;
    }
    lines.push_back(std::string(depth * 2, ' ') + "- " + name + (is_folder ? "/" : ""));
    if (!is_folder) {
      ++counters.files;
      continue;
    }
    ++counters.directories;
    // Descends with the raw entry name, not the display text, which need not equal the bytes on
    // disk.
    walk_directory_tree(folder / entry.name, relative, ignore, lines, counters, depth + 1);
  }
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) joined.push_back('\n');
    joined += lines[index];
  }
  return joined;
}

std::string root_label(const std::filesystem::path& root) {
  const std::string name = root.filename().native();
  // The name is empty for a root such as "/", and bytes that are not UTF-8 could not go into the
  // JSON result.
  if (name.empty() || !text::is_utf8(name)) {
    return "workspace";
  }
  return name;
}

}  // namespace

// Rewrites the lines only when a limit is exceeded; otherwise they stay as they are and the
// caller's flag is passed through.
bool truncate_tree_lines(std::vector<std::string>& lines, bool truncated) {
  std::string joined = join_lines(lines);
  // More than 1,200 lines is also the point at which the walkers stop entering folders, so a short
  // text with 1,201 lines gets the marker too, although none of its characters are cut.
  if (joined.size() <= kMaxTreeChars && lines.size() <= kMaxLines) return truncated;
  // Cut after whole characters, not bytes.
  const char* cut = joined.data();
  const char* end = joined.data() + joined.size();
  // Steps over whole UTF-8 sequences, so the cut cannot split a character; the text must be valid
  // UTF-8 for this. The last line kept may still end in the middle of a name.
  for (std::size_t kept = 0; kept < kMaxTreeChars && cut < end; ++kept) cut = g_utf8_next_char(cut);
  joined.resize(cut - joined.data());
  joined += kTruncatedMarker;
  lines.clear();
  std::size_t start = 0;
  // Splits the text again so that the lines match it. The marker starts with a line break and so
  // becomes the last line; the loop ends when the start passes the end of the text.
  while (start <= joined.size()) {
    auto stop = std::min(joined.find('\n', start), joined.size());
    std::string line = joined.substr(start, stop - start);
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = stop + 1;
  }
  return true;
}

std::string current_file_label(const std::optional<std::string>& path) {
  std::string trimmed = text::trim_whitespace(path.value_or(std::string()));
  return trimmed.empty() ? "No active file" : trimmed;
}

Result<Json> workspace_directory_tree_tool(const Json& input, const ToolContext& context,
                                           const AppState& state) {
  const auto started = std::chrono::steady_clock::now();
  const auto kind = workspace_kind(context);
  const auto patterns =
      load_ignore_patterns(context.workspace_root_path, optional_text(input, "mendrelignore"));
  std::vector<std::string> lines;
  TreeCounters counters;
  std::string root_text;
  if (kind == WorkspaceKind::kDatabase) {
    auto workspace_id = database_root_workspace_id(context);
    if (!workspace_id) return fail(workspace_id.error());
    auto name = agent_db_workspace_name(state, *workspace_id);
    if (!name) return fail(name.error());
    lines.push_back(*name + "/");
    if (auto walked = walk_agent_db_tree(state, *workspace_id, std::nullopt, "", patterns, lines,
                                         counters, 1);
        !walked) {
      return fail(walked.error());
    }
    // The root is certain to be set here, because database_root_workspace_id fails without one.
    root_text = *context.workspace_root_path;
  } else if (kind == WorkspaceKind::kFilesystem) {
    auto root = filesystem_tool_root(context);
    if (!root) return fail(root.error());
    lines.push_back(root_label(*root) + "/");
    walk_directory_tree(*root, "", IgnoreMatcher(patterns), lines, counters, 1);
    root_text = path_to_string(*root);
  } else {
    return fail("No active workspace root is available for directory tree inspection.");
  }
  // The walkers do not report that they stopped, so the flag comes from line count and text size
  // alone; folders left out by the depth limit do not set it.
  const bool truncated = truncate_tree_lines(lines, false);
  const std::string tree = join_lines(lines);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  return Json{{"currentFilePath", current_file_label(context.current_file_path)},
              {"durationMs", elapsed.count()},
              {"ignoredPatterns", patterns},
              {"ok", true},
              {"stats",
               {{"directories", counters.directories},
                {"files", counters.files},
                {"ignored", counters.ignored},
                {"maxDepth", kMaxDepth},
                {"maxNodes", kMaxLines},
                {"truncated", truncated},
                {"unreadable", counters.unreadable}}},
              {"tree", tree},
              {"workspaceRootPath", root_text},
              {"workspaceType", workspace_kind_name(kind)}};
}

}  // namespace mendrel::agent::tools
