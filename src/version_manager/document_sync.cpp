/*
 * Takes one saved Markdown file into the shadow tree and records it. The entry point filters out
 * paths that are not managed, then one connection finds the owning folder, checks the relative
 * path, reads the text and, inside a transaction, writes the copy, the row and the manifest. The
 * folder's other copies are realigned on the way, so the manifest describes a single layout. A
 * path outside the managed set is an ordinary outcome with a reason, while a failure later on is
 * an error.
 */
#include "version_manager/document_sync.h"

#include <glib.h>

#include "base/paths.h"
#include "base/sha256.h"
#include "version_manager/config_sync.h"
#include "version_manager/shadow_tree.h"
#include "version_manager/workspace_configs.h"
#include "workspace/documents.h"

namespace mendrel::version_manager {
namespace {

namespace fs = std::filesystem;
DocumentSyncOutcome not_managed() {
  return {"Only local filesystem markdown files are managed.", std::nullopt, false};
}

// "md" in any letter case after the last ".", which may not open the name.
bool has_markdown_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, so ".md" alone does not count, while "notes.MD" has its dot
  // at index 5 and matches.
  if (dot == std::string::npos || dot == 0) return false;
  return g_ascii_strcasecmp(name.c_str() + dot + 1, "md") == 0;
}

bool names_regular_file(const fs::path& path) {
  // The overload with an error code reports an unreachable path as false instead of throwing.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The first live folder, oldest first, whose canonical path holds the file.
Result<std::optional<workspace::WorkspaceFolderRow>> owning_folder(sqlite3* db,
                                                                   const fs::path& file) {
  auto folders = workspace::list_workspace_folders(db);
  if (!folders) return fail(folders.error());
  for (const auto& folder : *folders) {
    // A folder whose path cannot be resolved, such as one removed from disk, is skipped without
    // failing the search. The first match wins even if a later folder is nested deeper: with "/a"
    // listed before "/a/b", the file "/a/b/c.md" belongs to "/a".
    auto root = canonicalize_path(folder.folder_path);
    if (root && workspace::path_is_within(*root, file)) return folder;
  }
  return std::optional<workspace::WorkspaceFolderRow>();
}

// Copies the text under the folder's prefix and records it.
Result<std::string> record_copy(const AppState& state, sqlite3* db,
                                const workspace::WorkspaceFolderRow& folder, ManagedFileRecord file,
                                const std::string& text) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  // The config comes first because its prefix decides every path used below.
  auto config = upsert_version_workspace_config(db, folder, *now);
  if (!config) return fail(config.error());
  // If this document was synced before, its old row is in the list too, so its earlier copy is
  // moved to the current prefix before being overwritten.
  auto files = list_folder_managed_files(db, folder.id);
  if (!files) return fail(files.error());
  // The manifest is written once, below, with this file in it.
  if (auto realigned = realign_shadow_copies(state, db, *config, *files); !realigned) {
    return fail(realigned.error());
  }
  file.shadow_path = shadow_file_path(config->shadow_prefix, file.relative_path);
  // The relative path was checked by the caller; this checks it again with the prefix in front, as
  // the whole path is what gets stored.
  if (!is_safe_repository_path(file.shadow_path)) {
    return fail(unsafe_repository_path_error(file.shadow_path));
  }
  if (auto ensured = ensure_shadow_repository(state); !ensured) return fail(ensured.error());
  if (auto written = write_shadow_file(state, file.shadow_path, text); !written) {
    return fail(written.error());
  }
  // The row is written after the copy, so a failed write does not record a hash for text that is
  // not there.
  if (auto upserted = upsert_managed_file(db, file, *now); !upserted) {
    return fail(upserted.error());
  }
  // Must follow the upsert: it lists the rows again from this connection, and the vector read
  // earlier lacks a newly added file.
  if (auto manifest = write_workspace_manifest(state, db, folder.id); !manifest) {
    return fail(manifest.error());
  }
  return file.shadow_path;
}

// The checks and the copy on one connection; the rows in one transaction.
Result<DocumentSyncOutcome> sync_document(const AppState& state, sqlite3* db,
                                          const fs::path& canonical) {
  auto folder = owning_folder(db, canonical);
  if (!folder) return fail(folder.error());
  if (!*folder) return not_managed();
  // The folder row carries the path as stored, so it is resolved again here to be comparable with
  // the canonical file path.
  auto root = canonicalize_path((*folder)->folder_path);
  if (!root) return fail(root.error());
  auto relative = relative_path_in_folder(*root, canonical);
  if (!relative) return fail(relative.error());
  // Names a Windows checkout cannot hold are refused before anything is written;
  // with backslashes refused, the path needs no further slash normalising.
  if (!is_safe_repository_path(*relative)) return fail(unsafe_repository_path_error(*relative));
  // Read once and before the transaction opens. The hash and the copy both come from this text, so
  // they agree even if the document is saved again meanwhile.
  auto text = workspace::read_text_file(canonical);
  if (!text) return fail(text.error());

  auto transaction = db::Transaction::begin(db);
  if (!transaction) return fail(transaction.error());
  // The shadow path is left empty here, since it depends on the prefix that is known only once the
  // config has been refreshed.
  ManagedFileRecord file{
      (*folder)->id,          (*folder)->folder_path, path_to_string(canonical), *relative, "",
      base::sha256_hex(*text)};
  auto shadow_path = record_copy(state, db, **folder, std::move(file), *text);
  if (!shadow_path) return fail(shadow_path.error());
  // Comes last, when the copy and the manifest are already written; any failure above returns
  // without committing the rows.
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return DocumentSyncOutcome{std::nullopt, std::move(*shadow_path), true};
}

}  // namespace

Result<DocumentSyncOutcome> version_manager_sync_markdown_file(const AppState& state,
                                                               const std::string& file_path) {
  // These addresses do not name files on disk, so they are turned away before any path is
  // resolved.
  if (file_path.starts_with("mendrel-db://")) return not_managed();
  auto canonical = canonicalize_path(file_path);
  // Extension and file type are checked on the canonical path, not on the name passed in. The
  // order matters, as the path may be dereferenced only once resolving it has succeeded.
  if (!canonical || !has_markdown_extension(*canonical) || !names_regular_file(*canonical)) {
    return not_managed();
  }
  return with_connection(state, [&](sqlite3* db) { return sync_document(state, db, *canonical); });
}

}  // namespace mendrel::version_manager
