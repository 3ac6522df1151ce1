/*
 * Turns asset paths into plain relative paths below an export folder and writes bytes there. Both
 * write functions put the path through the same check before anything touches the disk, then share
 * one writer that makes the parent folders. A batch is not undone when it fails: assets written
 * before the failing one stay in the folder.
 */
#include "export/generated_assets.h"

#include "base/paths.h"
#include "export/image_data.h"
#include "workspace/disk_entries.h"
#include "workspace/media_resolution.h"

namespace mendrel::exporting {

Result<std::filesystem::path> export_asset_relative_path(std::string_view asset_path) {
  const std::string normalized = workspace::normalize_relative_asset_path(asset_path);
  std::string_view rest = normalized;
  if (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest.starts_with("/")) return fail("Invalid export asset path.");
  std::filesystem::path relative;
  // The bound includes the size itself so that the last name, which has no slash after it, still
  // gets its turn. A rest of "a//b" gives "a", an empty piece that is skipped, and "b", then start
  // is 5 and the loop ends with "a/b".
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view name = rest.substr(start, end - start);
    if (name == "..") return fail("Invalid export asset path.");
    if (!name.empty() && name != ".") relative /= std::string(name);
    start = end + 1;
  }
  if (relative.empty()) return fail("Invalid export asset path.");
  return relative;
}

namespace {

Status write_below(const std::filesystem::path& folder, const std::filesystem::path& relative,
                   std::string_view bytes) {
  // Joining an absolute path would drop the folder, so `relative` must come from
  // export_asset_relative_path.
  const auto destination = folder / relative;
  std::error_code error;
  std::filesystem::create_directories(destination.parent_path(), error);
  if (error) return fail(io_error_text(error));
  return workspace::write_owner_only_file(destination, bytes, true);
}

}  // namespace

Status write_export_asset(const std::filesystem::path& folder, std::string_view asset_path,
                          std::string_view bytes) {
  auto relative = export_asset_relative_path(asset_path);
  if (!relative) return fail(relative.error());
  return write_below(folder, *relative, bytes);
}

Status write_generated_export_assets(const std::filesystem::path& folder,
                                     const std::vector<MarkdownExportAsset>& assets) {
  for (const auto& asset : assets) {
    auto relative = export_asset_relative_path(asset.relative_path);
    if (!relative) return fail(relative.error());
    auto bytes = decode_generated_asset_data(asset.data_url);
    if (!bytes) return fail(bytes.error());
    if (auto written = write_below(folder, *relative, *bytes); !written) return written;
  }
  return {};
}

}  // namespace mendrel::exporting
