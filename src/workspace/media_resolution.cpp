/*
 * A media reference is turned into either a record for the editor or a source of bytes. The
 * record's URL carries the asset path and the document path, the same pair that read_asset_bytes
 * takes. A database document leads to a row looked up by entry id and normalised path; any other
 * document leads to a file, found from the document's folder and accepted only inside the
 * workspace folders. Nothing is cached, so each call looks at the database or the disk again.
 */
#include "workspace/media_resolution.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "base/url.h"
#include "workspace/containment.h"
#include "workspace/database_entries.h"
#include "workspace/media_sources.h"
#include "workspace/media_types.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {

const std::string kInvalidDocumentPath = "Invalid document path.";

// The length is tested first because the comparison reads up to prefix.size() bytes and a
// string_view has no terminator to stop it. Case is folded for ASCII letters alone, whatever the
// locale.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool is_external_reference(std::string_view asset_path) {
  for (std::string_view scheme : {"http://", "https://", "data:", "blob:", "mendrel-asset://"}) {
    if (starts_with_ignoring_case(asset_path, scheme)) return true;
  }
  return false;
}

// Nothing is fetched: exists is set to true untested and the size 0 means that it was not
// measured. A reference that yields no valid name gets an empty one instead of failing, since the
// URL can still be loaded.
AssetRecord external_asset_record(const std::string& asset_path) {
  auto name = validate_entry_name(asset_path);
  return {asset_path, 0, true, name ? *name : std::string(), true, mime_type_for_path(asset_path),
          asset_path};
}

// The document's folder: the parent of its canonical path.
Result<std::filesystem::path> document_folder(const std::filesystem::path& canonical_document) {
  // A bare root such as "/" has no relative part; parent_path would answer "/" itself, so it is
  // refused as a document.
  if (!canonical_document.has_relative_path()) return fail(kInvalidDocumentPath);
  return canonical_document.parent_path();
}

// The asset joined to the document's folder (an absolute asset path replaces
// it) and canonicalised, so that containment is judged on the real place.
Result<std::filesystem::path> canonical_asset_path(const std::filesystem::path& folder,
                                                   const std::string& asset_path) {
  return canonicalize_path(folder / asset_path);
}

// The record carries the path as stored, not as the caller wrote it, and its URL is rebuilt from
// the entry id in the row. The size comes from the byte_size column, so the content is not loaded.
Result<AssetRecord> resolve_database_asset(const AppState& state, const std::string& document_path,
                                           const std::string& asset_path) {
  auto row = read_database_asset(state, document_path, asset_path);
  if (!row) return fail(row.error());
  return stored_asset_record(
      row->asset_path, static_cast<std::uint64_t>(row->byte_size), row->file_name, row->mime_type,
      asset_url(state, database_entry_path(row->document_entry_id), row->asset_path));
}

// The record keeps asset_path as the document wrote it, while size, name and MIME type come from
// the canonical file. If "pic.png" links to "photo.jpg", the type is therefore judged from
// "photo.jpg".
Result<AssetRecord> resolve_disk_asset(const AppState& state, const std::string& document_path,
                                       const std::string& asset_path) {
  auto document = canonicalize_path(document_path);
  if (!document) return fail(document.error());
  if (!is_markdown_file_name(document->filename().native())) {
    return fail("Assets can only be attached to markdown files.");
  }
  auto folder = document_folder(*document);
  if (!folder) return fail(folder.error());
  auto asset = canonical_asset_path(*folder, asset_path);
  if (!asset) return fail(asset.error());
  auto inside = is_inside_workspace_folders(state, *asset);
  if (!inside) return fail(inside.error());
  if (!*inside) return fail("Asset path is outside the current workspace.");
  struct stat info {};
  // Asked after the containment test, so a path outside the workspace is refused before its size
  // is looked up.
  if (::stat(asset->c_str(), &info) != 0) return fail(io_error_text(errno));
  auto name = validate_entry_name(*asset);
  if (!name) return fail(name.error());
  return stored_asset_record(asset_path, static_cast<std::uint64_t>(info.st_size), *name,
                             mime_type_for_path(asset->native()),
                             asset_url(state, path_to_string(*document), asset_path));
}

Result<AssetBytes> read_disk_asset_bytes(const AppState& state, const std::string& document_path,
                                         const std::string& asset_path) {
  auto document = canonicalize_path(document_path);
  if (!document) return fail(document.error());
  auto folder = document_folder(*document);
  if (!folder) return fail(folder.error());
  auto asset = canonical_asset_path(*folder, asset_path);
  if (!asset) return fail(asset.error());
  // Used twice: on the canonical path before opening, and by open_file_source on the path the
  // opened file really has. Both refusals read "Asset not found.", so the caller cannot tell them
  // apart.
  auto inside = [&state](const std::filesystem::path& path) {
    return is_inside_workspace_folders(state, path);
  };
  auto allowed = inside(*asset);
  if (!allowed) return fail(allowed.error());
  if (!*allowed) return fail("Asset not found.");
  auto source = open_file_source(*asset, inside);
  if (!source) return fail(source.error());
  return AssetBytes{std::move(*source), mime_type_for_path(asset->native())};
}

}  // namespace

// The braces fill the fields in the order AssetRecord declares them: the first literal is exists,
// the second is is_external. Reordering the struct's fields would change what this builds.
AssetRecord stored_asset_record(std::string asset_path, std::uint64_t byte_size,
                                std::string file_name, std::string mime_type, std::string url) {
  return {std::move(asset_path), byte_size,     true, std::move(file_name), false,
          std::move(mime_type),  std::move(url)};
}

// Backslashes are turned first so that ".\img\a.png" is seen to start with "./". "img\a.png" and
// "/img/a.png" both become "./img/a.png", "../a.png" stays as it is, and blank input gives "./".
// Inner ".." segments are not collapsed.
std::string normalize_relative_asset_path(std::string_view asset_path) {
  std::string path = text::trim_whitespace(asset_path);
  std::ranges::replace(path, '\\', '/');
  if (path.starts_with("./") || path.starts_with("../")) return path;
  if (path.starts_with("/")) return "." + path;
  return "./" + path;
}

// No separator is put after the prefix, so asset_url_prefix must already end where a query pair
// can begin. Each value is encoded by itself, so an "&" in a file name cannot be taken for the
// start of the next pair.
std::string asset_url(const AppState& state, std::string_view document_path,
                      std::string_view asset_path) {
  return state.asset_url_prefix +
         "assetPath=" + url::form_encode(normalize_relative_asset_path(asset_path)) +
         "&documentPath=" + url::form_encode(document_path);
}

// The lookup compares the normalised path exactly, so rows must be stored in that form:
// "img\a.png" finds a row saved as "./img/a.png". Removed rows do not match and are answered as
// not found.
Result<StoredAssetRow> read_database_asset(const AppState& state, std::string_view document_path,
                                           std::string_view asset_path) {
  auto entry = parse_db_entry_path(state, document_path);
  if (!entry) return fail(entry.error());
  const std::string normalized = normalize_relative_asset_path(asset_path);
  return with_connection(state, [&](sqlite3* db) -> Result<StoredAssetRow> {
    auto statement = db::Statement::prepare(
        db,
        "SELECT rowid, workspace_id, document_entry_id, asset_path, file_name, mime_type, "
        "byte_size FROM virtual_workspace_assets WHERE document_entry_id = ?1 AND asset_path = ?2 "
        "AND status = 0");
    if (!statement) return fail(statement.error());
    statement->bind(1, entry->id).bind(2, normalized);
    auto row = statement->step();
    // A failed step and a step without a row are separate cases: the first passes on the database
    // error, the second means that no live row matches.
    if (!row) return fail(row.error());
    if (!*row) return fail("Database asset not found.");
    // Columns count from 0 in the order of the SELECT, while the bindings above count from 1. A
    // column added in the middle of the SELECT shifts every number after it.
    return StoredAssetRow{statement->int64(0), statement->text(1), statement->text(2),
                          statement->text(3),  statement->text(4), statement->text(5),
                          statement->int64(6)};
  });
}

// The external test has to come first, because a "data:" reference would otherwise be joined to
// the document's folder as if it were a file name.
Result<AssetRecord> resolve_asset(const AppState& state, const std::string& document_path,
                                  const std::string& asset_path) {
  if (is_external_reference(asset_path)) return external_asset_record(asset_path);
  if (is_database_path(document_path))
    return resolve_database_asset(state, document_path, asset_path);
  return resolve_disk_asset(state, document_path, asset_path);
}

// External references are not singled out here; their records point the page at the original URL,
// so they do not come through the asset URL. The MIME type is the stored one for a database row
// and is derived from the canonical path for a file.
Result<AssetBytes> read_asset_bytes(const AppState& state, const std::string& document_path,
                                    const std::string& asset_path) {
  if (!is_database_path(document_path))
    return read_disk_asset_bytes(state, document_path, asset_path);
  auto row = read_database_asset(state, document_path, asset_path);
  if (!row) return fail(row.error());
  // Blobs are opened by SQLite's numeric rowid, not by the UUID in the id column, which is why the
  // row query selects rowid.
  auto source = open_database_asset_source(state, row->row_id);
  if (!source) return fail(source.error());
  return AssetBytes{std::move(*source), row->mime_type};
}

}  // namespace mendrel::workspace
