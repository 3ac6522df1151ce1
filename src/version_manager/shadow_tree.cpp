/*
 * Maps repository paths to files under the shadow root and creates, writes, moves and hashes those
 * files. The path builders only join strings; the check happens when write_shadow_file or
 * move_shadow_file resolves a path through shadow_repository_dir. A refused path makes a write
 * fail but turns a move into a successful no-op.
 */
#include "version_manager/shadow_tree.h"

#include <system_error>

#include "base/paths.h"
#include "base/sha256.h"
#include "version_manager/local_state.h"
#include "workspace/disk_entries.h"
#include "workspace/documents.h"

namespace mendrel::version_manager {
namespace {

namespace fs = std::filesystem;

bool is_safe_piece(std::string_view piece) {
  // A NUL would end the name early in system calls that take C strings, so the file reached would
  // not be the one named.
  return !piece.empty() && piece != "." && piece != ".." &&
         piece.find_first_of("\\:") == std::string_view::npos &&
         piece.find('\0') == std::string_view::npos;
}

Status create_parent_folders(const fs::path& file) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return fail(io_error_text(error));
  return {};
}

bool exists_at(const fs::path& path) {
  std::error_code error;
  // Looks at the entry itself and not at a link's target, so a dangling link counts as present. A
  // lookup error counts as absent.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool hash_is(const fs::path& path, const std::string& hash) {
  auto actual = file_sha256_hex(path);
  // A file that cannot be read matches no hash.
  return actual && *actual == hash;
}

}  // namespace

fs::path shadow_repository_root(const AppState& state) {
  return version_manager_dir(state) / "repo";
}

bool is_safe_repository_path(std::string_view repository_path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = repository_path.find('/', start);
    // For the last piece end is npos, and substr clamps the length to what is left. An empty path,
    // a leading "/" and the middle of "a//b" each give an empty piece and are refused.
    if (!is_safe_piece(repository_path.substr(start, end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string unsafe_repository_path_error(std::string_view path) {
  return "The path " + std::string(path) + " cannot be kept in the version repository.";
}

std::optional<fs::path> shadow_repository_dir(const AppState& state,
                                              std::string_view repository_path) {
  if (!is_safe_repository_path(repository_path)) return std::nullopt;
  return shadow_repository_root(state) / fs::path(repository_path);
}

std::string shadow_file_path(std::string_view shadow_prefix, std::string_view relative_path) {
  // The prefix "Notes-1a2b3c4d" and "a/b.md" give "workspaces/Notes-1a2b3c4d/files/a/b.md".
  return "workspaces/" + std::string(shadow_prefix) + "/files/" + std::string(relative_path);
}

std::string manifest_repository_path(std::string_view shadow_prefix) {
  return "workspaces/" + std::string(shadow_prefix) + "/manifest.json";
}

Status ensure_shadow_repository(const AppState& state) {
  std::error_code error;
  fs::create_directories(shadow_repository_root(state), error);
  if (error) return fail(io_error_text(error));
  return {};
}

Status write_shadow_file(const AppState& state, std::string_view repository_path,
                         std::string_view content) {
  const auto file = shadow_repository_dir(state, repository_path);
  if (!file) return fail(unsafe_repository_path_error(repository_path));
  if (auto created = create_parent_folders(*file); !created) return created;
  return workspace::replace_file_contents(*file, content);
}

Status move_shadow_file(const AppState& state, std::string_view old_path, std::string_view new_path,
                        const std::optional<std::string>& kept_hash) {
  // Without this return, equal paths would look like two existing copies and the remove below
  // would delete the only one.
  if (old_path == new_path) return {};
  const auto from = shadow_repository_dir(state, old_path);
  const auto to = shadow_repository_dir(state, new_path);
  if (!from || !to || !exists_at(*from)) return {};
  if (auto created = create_parent_folders(*to); !created) return created;
  std::error_code error;
  // With a kept hash H, a source matching H replaces a target that does not. If both match, or
  // neither does, the target stays and the source is removed. Without a kept hash, an existing
  // target stays.
  const bool keep_old =
      !exists_at(*to) || (kept_hash && !hash_is(*to, *kept_hash) && hash_is(*from, *kept_hash));
  if (keep_old) {
    // rename replaces a file already at the target, so no separate remove is needed.
    fs::rename(*from, *to, error);
  } else {
    fs::remove(*from, error);
  }
  if (error) return fail(io_error_text(error));
  return {};
}

Result<std::string> file_sha256_hex(const fs::path& path) {
  auto bytes = workspace::read_file_bytes(path);
  if (!bytes) return fail(bytes.error());
  return base::sha256_hex(*bytes);
}

}  // namespace mendrel::version_manager
