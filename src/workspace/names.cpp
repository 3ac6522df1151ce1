/*
 * Checks and takes apart entry names, and finds free names on disk. A typed name is trimmed and
 * may be refused before it can get ".md". Names taken from paths share one rule for the final
 * component and one for the extension's dot, so a leading dot starts no extension in either case.
 * Failures come back as results that carry a message.
 */
#include "workspace/names.h"

#include <glib.h>
#include <sys/stat.h>

#include "base/paths.h"
#include "base/text.h"

namespace mendrel::workspace {
namespace {

const std::string kInvalidName = "Invalid file or folder name.";

// The final name of a path: its last component unless that is the root, "." or "..".
std::optional<std::string> final_name(const std::filesystem::path& path) {
  const auto components = path_components(path.native());
  if (components.empty()) return std::nullopt;
  const std::string& last = components.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

// The position of the extension's dot, or npos when the name has none.
std::size_t extension_dot(std::string_view name) {
  if (name == "." || name == "..") return std::string_view::npos;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

std::string valid_or_empty(std::string_view text) {
  return text::is_utf8(text) ? std::string(text) : std::string();
}

}  // namespace

Result<std::string> normalize_entry_name(std::string_view name, bool keep_as_given) {
  std::string trimmed = text::trim_whitespace(name);
  const bool drive_like = trimmed.size() >= 2 && g_ascii_isalpha(trimmed[0]) && trimmed[1] == ':';
  // A separator, a NUL or a drive prefix such as "C:" is refused. The explicit length 3 keeps the
  // NUL in the searched set. "." and ".." need refusing only when the name stays as given, since
  // otherwise ".md" is appended to them.
  if (trimmed.empty() || trimmed.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
      drive_like || (keep_as_given && (trimmed == "." || trimmed == ".."))) {
    return fail(kInvalidName);
  }
  // "v1.2" counts as having an extension and stays as it is, while ".env" becomes ".env.md".
  if (keep_as_given || extension_dot(trimmed) != std::string::npos) return trimmed;
  return trimmed + ".md";
}

std::pair<std::string, std::string> split_stem_and_extension(std::string_view name) {
  const auto last = final_name(std::string(name));
  if (!last) return {std::string(name), std::string()};
  const auto dot = extension_dot(*last);
  if (dot == std::string::npos) return {valid_or_empty(*last), std::string()};
  const std::string extension = valid_or_empty(std::string_view(*last).substr(dot + 1));
  // The sizes tell an empty extension from one dropped as invalid UTF-8: "memo." compares 0 with 5
  // - 4 - 1 = 0 and keeps its ".", whereas dropped bytes leave 0 against a larger number.
  const bool valid_extension = extension.size() == last->size() - dot - 1;
  return {valid_or_empty(std::string_view(*last).substr(0, dot)),
          valid_extension ? "." + extension : std::string()};
}

Result<std::string> validate_entry_name(const std::filesystem::path& path) {
  const auto last = final_name(path);
  if (!last || !text::is_utf8(*last)) {
    return fail("Invalid path name.");
  }
  return *last;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool is_directory_path(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::filesystem::path> unique_target_path(const std::filesystem::path& path) {
  if (!path_exists(path)) return path;
  const auto last = final_name(path);
  const auto [stem, extension] =
      last ? split_stem_and_extension(*last) : std::pair<std::string, std::string>();
  const auto components = path_components(path.native());
  if (components.size() < 2) return fail("Invalid target path.");
  std::filesystem::path parent;
  for (std::size_t index = 0; index + 1 < components.size(); ++index) parent /= components[index];
  // For a taken "notes.md" the tries run from "notes 1.md" to "notes 999.md". The answer is a name
  // found free, not a file created.
  for (int n = 1; n <= 999; ++n) {
    auto candidate = parent / (stem + " " + std::to_string(n) + extension);
    if (!path_exists(candidate)) return candidate;
  }
  return fail("Unable to create a unique file path.");
}

std::string invalid_source_path_error() {
  return "Invalid source path.";
}

bool is_markdown_file_name(std::string_view name) {
  const auto dot = extension_dot(name);
  // For "README.MD" 9 - 6 = 3 holds. The length test also keeps the two compared bytes inside the
  // view, which need not end in a NUL.
  return dot != std::string_view::npos && name.size() - dot == 3 &&
         g_ascii_strncasecmp(name.data() + dot + 1, "md", 2) == 0;
}

}  // namespace mendrel::workspace
