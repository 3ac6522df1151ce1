// Media types of files and the names under which stored media are kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mendrel::workspace {

// The MIME type of a path's file extension, "application/octet-stream" for any
// extension outside the media table.
std::string mime_type_for_path(std::string_view path);

// The last component of a path split at its last "." (none when that "." is the
// component's first character); nothing for a path without a last component.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};
std::optional<NameParts> split_last_component(std::string_view path);

// "{cleaned stem}-{uuid}{ext}": a fresh name for a medium, so it never replaces another.
std::string stored_asset_file_name(std::string_view source_name, std::string_view mime_type);

}  // namespace mendrel::workspace
