#include "main/shell_open.h"

#include <glib.h>

#include <filesystem>

#include "base/paths.h"
#include "base/url.h"
#include "platform/desktop.h"

namespace mendrel {
namespace {

constexpr const char* kOnlyFolders = "Mendrel only opens folders.";

// The scheme of a URI in lower case, or none for a path.
std::optional<std::string> uri_scheme(const std::string& target) {
  const char* scheme = g_uri_peek_scheme(target.c_str());
  if (scheme == nullptr) return std::nullopt;
  return std::string(scheme);
}

Status open_folder(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return fail(io_error_text(error));
  if (!std::filesystem::is_directory(status)) return fail(kOnlyFolders);
  const auto absolute = std::filesystem::absolute(path, error);
  if (error) return fail(io_error_text(error));
  return platform::open_uri(url::file_url_from_path(absolute.string())->href());
}

}  // namespace

Status open_with_shell(const std::string& target) {
  auto scheme = uri_scheme(target);
  if (!scheme) return open_folder(target);
  // A file URL could name a program; local targets go through the folder rule only.
  if (*scheme == "file") return fail(kOnlyFolders);
  return platform::open_uri(target);
}

Status reveal_in_explorer(const std::string& path) {
  return platform::reveal_in_file_manager(path);
}

}  // namespace mendrel
