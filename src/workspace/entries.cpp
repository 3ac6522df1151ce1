/*
 * Creates and renames files and folders, on disk or in a database workspace, and answers each
 * change with the entry's path and a fresh workspace tree. The public functions choose the side by
 * is_database_path, and the helpers then resolve the target, normalize the name, make the change
 * and finish through entry_answer. Names are normalized before anything is changed, so a refused
 * name leaves storage as it was.
 */
#include "workspace/entries.h"

#include <sys/stat.h>

#include "base/paths.h"
#include "base/uuid.h"
#include "workspace/disk_entries.h"
#include "workspace/names.h"
#include "workspace/provenance_moves.h"

namespace mendrel::workspace {
namespace {

Result<EntryAnswer> create_disk_entry(const AppState& state, const std::string& parent_path,
                                      bool is_folder, const std::string& name) {
  auto folder = check_disk_target_folder(state, parent_path);
  if (!folder) return fail(folder.error());
  auto accepted = normalize_entry_name(name, is_folder);
  if (!accepted) return fail(accepted.error());
  // A taken name is not an error when creating: a free variant is used, so the answered path may
  // end in another name than the one asked for. Renaming, by contrast, refuses a taken name.
  auto target = unique_target_path(*folder / *accepted);
  if (!target) return fail(target.error());
  // Both calls fail when something has appeared at the target since the name was chosen, so an
  // existing entry is never emptied or adopted.
  auto created = is_folder ? create_one_folder(*target) : create_new_file(*target);
  if (!created) return fail(created.error());
  return entry_answer(state, path_to_string(*target));
}

Result<EntryAnswer> create_database_entry(const AppState& state, const std::string& parent_path,
                                          bool is_folder, const std::string& name) {
  auto target = resolve_live_database_target(state, parent_path);
  if (!target) return fail(target.error());
  auto accepted = normalize_entry_name(name, is_folder);
  if (!accepted) return fail(accepted.error());
  // The id is made here and not by the insert, because the answer's path is derived from it.
  const std::string id = new_uuid();
  auto now = now_millis();
  if (!now) return fail(now.error());
  const DatabaseEntry entry{
      id, target->workspace_id, target->parent_id, is_folder ? kFolderEntry : kFileEntry, *accepted,
      ""};
  auto inserted =
      with_connection(state, [&](sqlite3* db) { return insert_database_entry(db, entry, *now); });
  if (!inserted) return fail(inserted.error());
  return entry_answer(state, database_entry_path(id));
}

Result<EntryAnswer> rename_disk_entry(const AppState& state, const std::string& path,
                                      const std::string& new_name) {
  auto canonical = canonical_path_in_workspace(state, path);
  if (!canonical) return fail(canonical.error());
  // The workspace folder itself is refused before anything is looked up on disk; only entries
  // below it can be renamed here.
  if (auto refused = refuse_workspace_folder_itself(state, *canonical); !refused) {
    return fail(refused.error());
  }
  struct stat info {};
  if (stat(canonical->c_str(), &info) != 0) return fail(io_error_text(errno));
  // The kind is taken from the disk, since the name rules differ for files and folders and the
  // caller passes only a path.
  const bool is_folder = S_ISDIR(info.st_mode);
  auto accepted = normalize_entry_name(new_name, is_folder);
  if (!accepted) return fail(accepted.error());
  if (path_components(canonical->native()).size() < 2) return fail(invalid_source_path_error());
  const auto target = canonical->parent_path() / *accepted;
  // Renaming to the current name succeeds without touching the disk. Without this step, "notes.md"
  // renamed to "notes.md" would find itself in the existence test below and be refused.
  if (path_components(target.native()) == path_components(canonical->native())) {
    return entry_answer(state, path_to_string(*canonical));
  }
  // Gives the common case a clear message. The rename below still refuses to replace an entry that
  // appears after this test.
  if (path_exists(target)) return fail("A file or folder with that name already exists.");
  if (auto renamed = rename_no_replace(*canonical, target); !renamed) {
    return fail(renamed.error().text);
  }
  // Runs only once the rename has succeeded, so a failed rename leaves the provenance untouched.
  // If this step fails, the error is returned although the entry already has its new name.
  if (auto moved = move_file_provenance(state, *canonical, target); !moved) {
    return fail(moved.error());
  }
  return entry_answer(state, path_to_string(target));
}

// Runs one of the two rename statements below. The SQL passed in must take the name as ?1, the
// time as ?2 and the id as ?3, because the binding order is fixed here.
Status update_name(const AppState& state, const char* sql, const std::string& name,
                   const std::string& id) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  return with_connection(state, [&](sqlite3* db) -> Status {
    auto statement = db::Statement::prepare(db, sql);
    if (!statement) return fail(statement.error());
    return statement->bind(1, name).bind(2, *now).bind(3, id).run();
  });
}

Result<EntryAnswer> rename_database_entry(const AppState& state, const std::string& path,
                                          const std::string& new_name) {
  // A root path stands for the workspace itself, which has its own table, so it must be sorted out
  // before the path is parsed as an entry. Its name follows the rules for folders.
  if (is_database_root_path(path)) {
    auto accepted = normalize_entry_name(new_name, true);
    if (!accepted) return fail(accepted.error());
    auto updated = update_name(
        state,
        "UPDATE virtual_workspaces SET name = ?1, updated_at = ?2 WHERE id = ?3 AND status = 0",
        *accepted, database_root_workspace_id(path));
    if (!updated) return fail(updated.error());
    return entry_answer(state, path);
  }
  auto entry = parse_db_entry_path(state, path);
  if (!entry) return fail(entry.error());
  auto accepted = normalize_entry_name(new_name, entry->is_folder());
  if (!accepted) return fail(accepted.error());
  auto updated = update_name(state,
                             "UPDATE virtual_workspace_entries SET name = ?1, updated_at = ?2 "
                             "WHERE id = ?3 AND status = 0",
                             *accepted, entry->id);
  if (!updated) return fail(updated.error());
  // The entry was read before the update and still holds the old name, so only its path is used;
  // the tree in the answer is built afterwards.
  return entry_answer(state, entry->path());
}

}  // namespace

// Must be called after the change, since the tree is built at this moment. The path is passed
// through unchecked.
Result<EntryAnswer> entry_answer(const AppState& state, const std::string& path) {
  auto snapshot = build_workspace_tree(state);
  if (!snapshot) return fail(snapshot.error());
  return EntryAnswer{path, std::move(*snapshot)};
}

// Resolves a path to the workspace and parent that a new entry goes into, then checks that this
// workspace is still live. A failed query keeps its own error, apart from the message for a
// workspace that is gone.
Result<DatabaseTarget> resolve_live_database_target(const AppState& state, std::string_view path) {
  auto target = resolve_database_target_folder(state, path);
  if (!target) return fail(target.error());
  auto live = with_connection(
      state, [&](sqlite3* db) { return database_workspace_is_live(db, target->workspace_id); });
  if (!live) return fail(live.error());
  if (!*live) return fail("Database workspace not found.");
  return target;
}

Result<EntryAnswer> create_entry(const AppState& state, const std::string& parent_path,
                                 const std::string& entry_type, const std::string& name) {
  // Tested before the storage is chosen, so everything below can rely on a plain yes or no; "File"
  // with a capital is refused.
  if (entry_type != "file" && entry_type != "folder") return fail("Invalid entry type.");
  const bool is_folder = entry_type == "folder";
  return is_database_path(parent_path) ? create_database_entry(state, parent_path, is_folder, name)
                                       : create_disk_entry(state, parent_path, is_folder, name);
}

Result<EntryAnswer> rename_entry(const AppState& state, const std::string& path,
                                 const std::string& new_name) {
  return is_database_path(path) ? rename_database_entry(state, path, new_name)
                                : rename_disk_entry(state, path, new_name);
}

}  // namespace mendrel::workspace
