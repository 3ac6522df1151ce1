#include "workspace/documents.h"

#include <glib.h>

#include <fstream>
#include <sstream>

#include "main/helpers.h"
#include "workspace/disk_entries.h"
#include "workspace/entries.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {

const std::string kNotMarkdownEntry = "The selected database entry is not a markdown file.";
const std::string kOnlyMarkdown = "Only markdown files can be saved.";
const std::string kFileOutside = "The selected file is outside the current workspace.";

// A file with a Markdown name: a folder named "x.md" is no document.
bool is_markdown_path(const std::filesystem::path& path) {
  auto name = validate_entry_name(path);
  return name && is_markdown_file_name(*name) && !is_directory_path(path);
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream input(path, std::ios::binary);
  if (!input) return fail(io_error_text(errno));
  std::ostringstream buffer;
  buffer << input.rdbuf();
  if (input.bad()) return fail(io_error_text(errno));
  std::string text = std::move(buffer).str();
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return fail("stream did not contain valid UTF-8");
  }
  return text;
}

// The record of a disk document inside `folder`.
Result<Json> disk_record(const std::filesystem::path& path, const std::string& content,
                         const WorkspaceFolderRow& folder) {
  auto name = validate_entry_name(path);
  if (!name) return fail(name.error());
  auto relative = relative_path_in_folder(folder.folder_path, path);
  if (!relative) return fail(relative.error());
  return markdown_document_json(path, *name, content, *relative, folder.id);
}

Result<WorkspaceFolderRow> containing_folder(const AppState& state,
                                             const std::filesystem::path& path,
                                             const std::string& outside_error) {
  auto folders = list_workspace_folders(state);
  if (!folders) return fail(folders.error());
  auto folder = containing_workspace_folder(*folders, path);
  if (!folder) return fail(outside_error);
  return *folder;
}

Result<Json> database_record(sqlite3* db, const DatabaseEntry& entry) {
  auto display = database_entry_display_path(db, entry);
  if (!display) return fail(display.error());
  return Json{{"path", entry.path()},
              {"name", entry.name},
              {"content", entry.content},
              {"relativePath", *display},
              {"workspaceFolderId", entry.workspace_id}};
}

// The live Markdown entry a database path names.
Result<DatabaseEntry> database_document(sqlite3* db, const std::string& path) {
  auto entry = parse_db_entry_path(db, path);
  if (!entry) return fail(entry.error());
  if (entry->entry_type != kFileEntry) return fail(kNotMarkdownEntry);
  return entry;
}

Result<Json> read_disk_document(const AppState& state, const std::string& file_path) {
  auto canonical = canonicalize_path(file_path);
  if (!canonical) return fail(canonical.error());
  const std::string not_allowed = "The selected file is not an allowed markdown file.";
  if (!is_markdown_path(*canonical)) return fail(not_allowed);
  auto inside = is_inside_workspace_folders(state, *canonical);
  if (!inside) return fail(inside.error());
  if (!*inside) return fail(not_allowed);
  auto folder = containing_folder(state, *canonical, kFileOutside);
  if (!folder) return fail(folder.error());
  auto text = read_text_file(*canonical);
  if (!text) return fail(text.error());
  return disk_record(*canonical, *text, *folder);
}

Result<Json> save_disk_document(const AppState& state, const std::string& file_path,
                                const std::string& content) {
  auto canonical = canonicalize_path(file_path);
  if (!canonical) return fail(canonical.error());
  if (!is_markdown_path(*canonical)) return fail(kOnlyMarkdown);
  auto folder = containing_folder(state, *canonical, kFileOutside);
  if (!folder) return fail(folder.error());
  if (auto written = write_file_atomically(*canonical, content); !written) {
    return fail(written.error());
  }
  return disk_record(*canonical, content, *folder);
}

Result<Json> save_database_document(const AppState& state, const std::string& file_path,
                                    const std::string& content) {
  return with_connection(state, [&](sqlite3* db) -> Result<Json> {
    auto entry = database_document(db, file_path);
    if (!entry) return fail(entry.error());
    auto live = database_workspace_is_live(db, entry->workspace_id);
    if (!live) return fail(live.error());
    if (!*live) return fail("Database workspace not found.");
    auto now = now_millis();
    if (!now) return fail(now.error());
    auto statement =
        db::Statement::prepare(db,
                               "UPDATE virtual_workspace_entries SET content = ?1, updated_at = ?2 "
                               "WHERE id = ?3 AND status = 0");
    if (!statement) return fail(statement.error());
    if (auto saved = statement->bind(1, content).bind(2, *now).bind(3, entry->id).run(); !saved) {
      return fail(saved.error());
    }
    auto stored = parse_db_entry_path(db, file_path);
    if (!stored) return fail(stored.error());
    return database_record(db, *stored);
  });
}

// The trimmed name with ".md" supplied, refused unless it is a Markdown name.
Result<std::string> markdown_file_name(const std::string& name) {
  auto accepted = normalize_entry_name(name, false);
  if (!accepted) return fail(accepted.error());
  gchar* lower = g_utf8_strdown(accepted->c_str(), static_cast<gssize>(accepted->size()));
  const bool markdown = std::string_view(lower).ends_with(".md");
  g_free(lower);
  if (!markdown) return fail(kOnlyMarkdown);
  return accepted;
}

Result<Json> save_disk_document_as(const AppState& state, const std::string& parent_path,
                                   const std::string& name, const std::string& content) {
  auto folder = check_disk_target_folder(state, parent_path);
  if (!folder) return fail(folder.error());
  auto accepted = markdown_file_name(name);
  if (!accepted) return fail(accepted.error());
  auto target = unique_target_path(*folder / *accepted);
  if (!target) return fail(target.error());
  auto root = containing_folder(state, *folder, folder_outside_workspace_error());
  if (!root) return fail(root.error());
  if (auto created = create_new_file(*target); !created) return fail(created.error());
  if (auto written = write_file_atomically(*target, content); !written) {
    return fail(written.error());
  }
  return disk_record(*target, content, *root);
}

Result<std::string> free_database_name(const AppState& state, const DatabaseTarget& target,
                                       const std::string& name) {
  auto taken = find_database_entry_by_name(state, target.workspace_id, target.parent_id, name);
  if (!taken) return fail(taken.error());
  if (!*taken) return name;
  const auto [stem, extension] = split_stem_and_extension(name);
  for (int n = 1; n <= 999; ++n) {
    const std::string candidate = stem + " " + std::to_string(n) + extension;
    taken = find_database_entry_by_name(state, target.workspace_id, target.parent_id, candidate);
    if (!taken) return fail(taken.error());
    if (!*taken) return candidate;
  }
  return fail("Unable to create a unique database file name.");
}

Result<Json> save_database_document_as(const AppState& state, const std::string& parent_path,
                                       const std::string& name, const std::string& content) {
  auto target = resolve_live_database_target(state, parent_path);
  if (!target) return fail(target.error());
  auto accepted = markdown_file_name(name);
  if (!accepted) return fail(accepted.error());
  auto free_name = free_database_name(state, *target, *accepted);
  if (!free_name) return fail(free_name.error());
  auto now = now_millis();
  if (!now) return fail(now.error());
  const std::string id = new_uuid();
  return with_connection(state, [&](sqlite3* db) -> Result<Json> {
    const DatabaseEntry entry{id,         target->workspace_id, target->parent_id,
                              kFileEntry, *free_name,           content};
    if (auto inserted = insert_database_entry(db, entry, *now); !inserted) {
      return fail(inserted.error());
    }
    auto stored = parse_db_entry_path(db, database_entry_path(id));
    if (!stored) return fail(stored.error());
    return database_record(db, *stored);
  });
}

}  // namespace

Json markdown_document_json(const std::filesystem::path& path, const std::string& name,
                            const std::string& content, const std::string& relative_path,
                            const std::string& workspace_folder_id) {
  return Json{{"path", path_to_string(path)},
              {"name", name},
              {"content", content},
              {"relativePath", relative_path},
              {"workspaceFolderId", workspace_folder_id}};
}

std::string folder_outside_workspace_error() {
  return "The selected folder is outside the current workspace.";
}

Result<Json> read_markdown_document(const AppState& state, const std::string& file_path) {
  if (!is_database_path(file_path)) return read_disk_document(state, file_path);
  return with_connection(state, [&](sqlite3* db) -> Result<Json> {
    auto entry = database_document(db, file_path);
    if (!entry) return fail(entry.error());
    return database_record(db, *entry);
  });
}

Result<Json> save_markdown_document(const AppState& state, const std::string& file_path,
                                    const std::string& content) {
  return is_database_path(file_path) ? save_database_document(state, file_path, content)
                                     : save_disk_document(state, file_path, content);
}

Result<Json> save_markdown_document_as(const AppState& state, const std::string& parent_path,
                                       const std::string& name, const std::string& content) {
  auto file = is_database_path(parent_path)
                  ? save_database_document_as(state, parent_path, name, content)
                  : save_disk_document_as(state, parent_path, name, content);
  if (!file) return fail(file.error());
  auto snapshot = build_workspace_tree(state);
  if (!snapshot) return fail(snapshot.error());
  Json path = (*file)["path"];
  return Json{
      {"file", std::move(*file)}, {"path", std::move(path)}, {"snapshot", std::move(*snapshot)}};
}

}  // namespace mendrel::workspace
