/*
 * Turns paths, clock readings and system errors into the plain values and texts the rest of the
 * program passes around. Path splitting and prefix matching work on raw bytes, and names become
 * valid UTF-8 only when text is produced, since two different invalid names can turn into the same
 * text. System error texts all come from io_error_text(int), so a failure reads the same whether
 * it arrives as an errno value, an error_code or an IoError.
 */
#include "base/paths.h"

#include <glib.h>
#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/glib_handle.h"

namespace mendrel {
namespace {

// Walks a path's components, reporting each with the offset just past it.
template <class Visit>
void walk_components(const std::string& path, Visit visit) {
  // "/a//b/" reports "/" with offset 1, "a" with 2 and "b" with 5; the empty names between and
  // after slashes are skipped.
  std::size_t position = 0;
  if (!path.empty() && path[0] == '/') {
    visit(std::string("/"), std::size_t{1});
    position = 1;
  }
  // Lets a "." through only as the first name of a relative path: "./a/./b" gives ".", "a", "b".
  bool first = position == 0;
  while (position < path.size()) {
    // find gives npos after the last slash, and min turns that into the end of the path.
    const std::size_t end = std::min(path.find('/', position), path.size());
    std::string name = path.substr(position, end - position);
    if (!name.empty() && (name != "." || first)) visit(std::move(name), end);
    if (!name.empty()) first = false;
    position = end + 1;
  }
}

bool has_component_prefix(const std::vector<std::string>& base,
                          const std::vector<std::string>& path) {
  // Keeps path[index] in range below. An empty base is a prefix of every path.
  if (base.size() > path.size()) return false;
  for (std::size_t index = 0; index < base.size(); ++index) {
    if (base[index] != path[index]) return false;
  }
  return true;
}

// Returns an empty string when `first` equals the number of components, as when a path is compared
// with itself.
std::string join_from(const std::vector<std::string>& components, std::size_t first) {
  std::string joined;
  for (std::size_t index = first; index < components.size(); ++index) {
    if (!joined.empty()) joined.push_back('/');
    joined += path_component_text(components[index]);
  }
  return joined;
}

}  // namespace

Result<std::int64_t> millis_since_epoch(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) {
    return fail("second time provided was later than self");
  }
  // The cast drops the part below a millisecond: 1234567 microseconds give 1234.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<std::int64_t> now_millis() {
  return millis_since_epoch(std::chrono::system_clock::now());
}

std::string path_to_string(const std::filesystem::path& path) {
  return path_component_text(path.native());
}

std::string path_component_text(const std::string& component) {
  base::TextHandle valid(
      g_utf8_make_valid(component.data(), static_cast<gssize>(component.size())));
  return valid.get();
}

std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> components;
  walk_components(path,
                  [&](std::string name, std::size_t) { components.push_back(std::move(name)); });
  return components;
}

Result<std::string> relative_path_in_folder(const std::filesystem::path& base,
                                            const std::filesystem::path& path) {
  const auto base_components = path_components(base.native());
  const auto path_components_list = path_components(path.native());
  if (!has_component_prefix(base_components, path_components_list)) {
    return fail("prefix not found");
  }
  return join_from(path_components_list, base_components.size());
}

Result<std::filesystem::path> canonicalize_path(const std::filesystem::path& path) {
  // A NUL would silently cut the path short at the system call.
  if (path.native().find('\0') != std::string::npos) {
    return fail("file name contained an unexpected NUL byte");
  }
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), free);
  if (!resolved) return fail(io_error_text(errno));
  return std::filesystem::path(resolved.get());
}

std::string io_error_text(const std::error_code& error) {
  // Only these two categories carry errno values; another category's number would get an unrelated
  // text from strerror.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return io_error_text(error.value());
  }
  return error.message();
}

std::string io_error_text(int errno_value) {
  // ENOENT, for example, ends up as "No such file or directory (os error 2)".
  std::string message = std::strerror(errno_value);
  while (!message.empty() && g_ascii_isspace(message.back())) message.pop_back();
  return message + " (os error " + std::to_string(errno_value) + ")";
}

std::unexpected<IoError> io_failure(int errno_value) {
  return std::unexpected(IoError{errno_value, io_error_text(errno_value)});
}

Status text_status(IoStatus status) {
  if (!status) return fail(std::move(status.error().text));
  return {};
}

}  // namespace mendrel
