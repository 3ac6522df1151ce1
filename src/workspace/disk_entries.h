// File-system steps of the entry operations that must never overwrite what
// another program put in place meanwhile.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/paths.h"

namespace mendrel::workspace {

// Creates an empty file, failing when anything exists there.
Status create_new_file(const std::filesystem::path& path);
// Creates one folder (its parent must exist), failing when anything exists there.
Status create_one_folder(const std::filesystem::path& path);
// Renames without replacing an entry that exists at the target.
IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
// Copies a file, or a folder with everything in it. Symbolic links are copied as
// links, so a copy never leaves the workspace and never loops. A failed copy
// removes what it made; an entry already at the target is left alone.
Status copy_path_recursive(const std::filesystem::path& source,
                           const std::filesystem::path& target);

}  // namespace mendrel::workspace

namespace mendrel::workspace {

// Replaces a file's contents without ever truncating it in place: the bytes go to
// a temporary file in the same folder, which is synced, given the file's mode and
// renamed over it. A crash leaves the old or the new contents, never a mix.
Status write_file_atomically(const std::filesystem::path& path, std::string_view content);
// Rewrites a file in place without waiting for the disk, for a file that can be made
// again (the version history's copies): a crash may leave it torn.
Status replace_file_contents(const std::filesystem::path& path, std::string_view content);
// Creates a file with the bytes the same way, failing when anything exists there: a failed
// write leaves no file, not even an empty one.
IoStatus write_new_file(const std::filesystem::path& path, std::string_view content);
// Removes the temporary files a write of `path` left when it was cut short (a crash or a
// kill between creating and renaming them). Only for files no other write is under way to.
Status remove_leftover_temporaries(const std::filesystem::path& path);
// Writes a working file that only its owner may read, never through a link: a new one
// (failing when anything exists there, and leaving nothing when the write fails), or with
// `replace` over a file of that name.
Status write_owner_only_file(const std::filesystem::path& path, std::string_view content,
                             bool replace);

}  // namespace mendrel::workspace
