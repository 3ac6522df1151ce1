/*
 * Keeps disk paths inside a workspace root and lists the files below a folder. Given paths are
 * made canonical before they are compared with the root, so the root passed in should be canonical
 * too, as filesystem_tool_root returns it. The recursive walk goes down by folder descriptors,
 * passes over symbolic links and asks the ignore matcher about the remaining entries. Listing a
 * single folder uses the same test of entry types as the walk.
 */
#include "agent/tools/files/workspace_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/paths.h"
#include "base/text.h"
#include "workspace/containment.h"

namespace mendrel::agent::tools {
namespace {

// closedir also closes the descriptor under the stream, so nothing else may close it.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Sockets, FIFOs and devices count as kFile here, so code that opens an entry has to check for a
// regular file itself.
EntryKind kind_of(int directory_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      return EntryKind::kSymlink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::kFile;
  }
  // Some file systems leave the type to a separate look-up.
  struct stat info {};
  // The flag makes a link show as a link instead of as its target. An entry that cannot be
  // examined, such as one deleted meanwhile, is reported as a file.
  if (::fstatat(directory_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return EntryKind::kFile;
  }
  if (S_ISLNK(info.st_mode)) return EntryKind::kSymlink;
  return S_ISDIR(info.st_mode) ? EntryKind::kDirectory : EntryKind::kFile;
}

// Milliseconds since the epoch with the remainder cut off: 5 s and 1,999,999 ns give 5001. Times
// before 1970 become 0.
std::int64_t modified_ms(const struct stat& info) {
  if (info.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// Walks by folder descriptors, so that no entry's path is looked up again from the root
// and a folder swapped for a link during the walk is not entered.
void walk_files(int folder_fd, const std::string& folder, const std::string& relative_prefix,
                const IgnoreMatcher& ignore, std::vector<WorkspaceFileEntry>& files) {
  // On success the stream owns the descriptor; only when fdopendir fails is it still ours to
  // close.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder_fd));
  if (!dir) {
    ::close(folder_fd);
    return;
  }
  const int fd = ::dirfd(dir.get());
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    const EntryKind kind = kind_of(fd, *entry);
    if (kind == EntryKind::kSymlink) continue;
    // The text form serves matching and the relative path; the system calls and `path` keep the
    // raw bytes of d_name, so that the file can be found again.
    const std::string name = path_component_text(entry->d_name);
    std::string relative = relative_prefix.empty() ? name : relative_prefix + "/" + name;
    const bool is_directory = kind == EntryKind::kDirectory;
    // An ignored folder is dropped before it is opened, so nothing below it is visited.
    if (ignore.ignores(relative, name, is_directory)) continue;
    std::string path = prefix + entry->d_name;
    if (is_directory) {
      const int child =
          ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The call takes over the child descriptor. A folder that cannot be opened is passed over
      // and the walk goes on. Each level keeps its own folder open until it returns, so deep trees
      // hold many descriptors at once.
      if (child >= 0) walk_files(child, path, relative, ignore, files);
    } else {
      struct stat info {};
      // A file whose stat fails is still listed, with time 0.
      const auto time = ::fstatat(fd, entry->d_name, &info, 0) == 0 ? modified_ms(info) : 0;
      files.push_back({std::move(path), std::move(relative), time});
    }
  }
}

}  // namespace

bool has_parent_dir_segment(std::string_view path) {
  const std::string normalized = normalize_slashes(path);
  std::size_t start = 0;
  while (start <= normalized.size()) {
    // The minimum turns "not found" into the end of the text, so the last piece is tested too, and
    // `start` then moves past the size and ends the loop. "a/.." is caught at its second piece,
    // while "a..b" passes because no whole piece is "..".
    const auto end = std::min(normalized.find('/', start), normalized.size());
    if (std::string_view(normalized).substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

Result<std::filesystem::path> filesystem_tool_root(const ToolContext& context) {
  const std::string root =
      text::trim_whitespace(context.workspace_root_path.value_or(std::string()));
  if (root.empty()) return fail("No active filesystem workspace root is available.");
  return canonicalize_path(root);
}

// An absolute path comes back without the root, so the result says nothing about containment until
// the caller checks it.
std::filesystem::path candidate_path(const std::filesystem::path& root, std::string_view path) {
  std::filesystem::path given(path);
  return given.is_absolute() ? given : root / given;
}

Result<std::filesystem::path> resolve_read_tool_path(const std::filesystem::path& root,
                                                     std::string_view path) {
  // Tested on the text as given, so "a/../b" is refused even though it would resolve inside the
  // root.
  if (has_parent_dir_segment(path)) {
    return fail("read_file path cannot contain parent-directory traversal.");
  }
  return canonical_file_inside(root, candidate_path(root, path), "read_file");
}

Result<std::filesystem::path> canonical_file_inside(const std::filesystem::path& root,
                                                    const std::filesystem::path& candidate,
                                                    std::string_view tool) {
  auto canonical = canonicalize_path(candidate);
  if (!canonical) return canonical;
  // The canonical path is compared, not the candidate, so a link inside the root that leads
  // outside it is refused.
  if (!workspace::path_is_within(root, *canonical)) {
    return fail(std::string(tool) + " path escapes the active workspace root.");
  }
  // With an error code the test does not throw; a failed look-up gives false and ends in the same
  // refusal.
  std::error_code error;
  if (!std::filesystem::is_regular_file(*canonical, error)) {
    return fail(std::string(tool) + " path must point to a file.");
  }
  return canonical;
}

Result<std::vector<WorkspaceFileEntry>> list_workspace_tool_files(
    const std::filesystem::path& root, const std::optional<std::string>& path) {
  std::filesystem::path directory = root;
  const std::string trimmed = text::trim_whitespace(path.value_or(std::string()));
  if (!trimmed.empty()) {
    if (has_parent_dir_segment(trimmed)) {
      return fail("Workspace tool path cannot contain parent-directory traversal.");
    }
    auto canonical = canonicalize_path(candidate_path(root, trimmed));
    if (!canonical) return fail(canonical.error());
    if (!workspace::path_is_within(root, *canonical)) {
      return fail("Workspace tool path escapes the active workspace root.");
    }
    std::error_code error;
    if (!std::filesystem::is_directory(*canonical, error)) {
      return fail("Workspace tool path must point to a directory.");
    }
    directory = *canonical;
  }
  // Patterns are loaded from the root even when a subfolder is searched. A root whose bytes are
  // not UTF-8 is passed as absent, and the walk still runs.
  const std::string root_text = root.native();
  const auto patterns = load_ignore_patterns(
      text::is_utf8(root_text) ? std::optional<std::string>(root_text) : std::nullopt,
      std::nullopt);
  std::vector<WorkspaceFileEntry> files;
  walk_workspace_files(root, directory, patterns, files);
  return files;
}

void walk_workspace_files(const std::filesystem::path& root, const std::filesystem::path& directory,
                          const IgnorePatterns& patterns, std::vector<WorkspaceFileEntry>& files) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // walk_files takes over the descriptor. The prefix is the folder's place below the root, so a
  // search of "src" reports "src/a.c" and patterns are matched against that same path. One matcher
  // serves the whole recursion.
  walk_files(fd, directory.native(),
             relative_path_in_folder(root, directory).value_or(std::string()),
             IgnoreMatcher(patterns), files);
}

// No ignore patterns are applied and links are kept, unlike in the walk; entries come in the order
// readdir gives them, unsorted.
Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& directory) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return fail(io_error_text(errno));
  std::vector<DirectoryEntry> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), kind_of(::dirfd(dir.get()), *entry)});
  }
  return entries;
}

}  // namespace mendrel::agent::tools
