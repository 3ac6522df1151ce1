// Names typed by the user, the parts of file names, and free names beside taken ones.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace mendrel::workspace {

// The trimmed name, refused when it would not stay one plain name below a
// folder; a file name without an extension gets ".md". Folders and database
// workspaces keep their name as given (`keep_as_given`).
Result<std::string> normalize_entry_name(std::string_view name, bool keep_as_given);

// (stem, extension text): "notes.md" -> ("notes", ".md"), ".env" -> (".env", ""),
// "memo." -> ("memo", ".").
std::pair<std::string, std::string> split_stem_and_extension(std::string_view name);

// The path's final name as text: "Invalid path name." for a root, "..", or a
// name that is not valid UTF-8.
Result<std::string> validate_entry_name(const std::filesystem::path& path);

// The path itself when nothing exists there, else "{stem} {n}{ext}" beside it.
Result<std::filesystem::path> unique_target_path(const std::filesystem::path& path);

// Whether something exists at the path, following links.
bool path_exists(const std::filesystem::path& path);
// Whether the path is a folder, following links; any failure counts as not.
bool is_directory_path(const std::filesystem::path& path);

std::string invalid_source_path_error();

// Whether the name's extension is "md" in any letter case (".md" alone has none).
bool is_markdown_file_name(std::string_view name);

}  // namespace mendrel::workspace
