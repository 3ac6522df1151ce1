// Images the page made for one export alone (diagrams rendered to PNG), which the
// exported Markdown links by relative path, and the rule that keeps any such path
// below the export's working folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace mendrel::exporting {

struct MarkdownExportAsset {
  std::string data_url;
  std::string relative_path;

  static constexpr auto json_fields() {
    using R = MarkdownExportAsset;
    return json::record("MarkdownExportAsset", json::required("dataUrl", &R::data_url),
                        json::required("relativePath", &R::relative_path));
  }
};

// The asset path as plain names below a folder ("/img/a.png" and "./img/./a.png" give
// "img/a.png"), or "Invalid export asset path." for ".." or a path with no name.
Result<std::filesystem::path> export_asset_relative_path(std::string_view asset_path);

// Writes each asset below the folder, creating its parent folders and replacing a
// file of that name; the first failure ends it.
Status write_generated_export_assets(const std::filesystem::path& folder,
                                     const std::vector<MarkdownExportAsset>& assets);

// Writes the bytes at the asset path below the folder, as above.
Status write_export_asset(const std::filesystem::path& folder, std::string_view asset_path,
                          std::string_view bytes);

}  // namespace mendrel::exporting
