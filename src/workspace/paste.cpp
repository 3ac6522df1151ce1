/*
 * Copies, moves and duplicates entries on disk and in database workspaces. The two public entry
 * points look at the form of the path and hand over to a disk or a database routine. The disk
 * routines check the paths, pick a free name, change the files and then bring the provenance
 * along. The database routines do their row changes inside one transaction, where a copy gives new
 * ids to the whole subtree and a move keeps the ids. Each of the four ends by building its answer
 * from the path of the resulting entry.
 */
#include "workspace/paste.h"

#include <sys/stat.h>

#include "base/paths.h"
#include "base/uuid.h"
#include "workspace/disk_entries.h"
#include "workspace/entries.h"
#include "workspace/names.h"
#include "workspace/provenance_moves.h"

namespace mendrel::workspace {
namespace {

Result<EntryAnswer> paste_disk_entry(const AppState& state, const std::string& source_path,
                                     const std::string& target_folder_path, bool cut) {
  auto source = canonicalize_path(source_path);
  if (!source) return fail(source.error());
  auto folder = check_disk_target_folder(state, target_folder_path);
  if (!folder) return fail(folder.error());
  auto inside = is_inside_workspace_folders(state, *source);
  if (!inside) return fail(inside.error());
  if (!*inside) return fail("Path is outside the current workspace.");
  // Only a move is refused for a workspace folder itself, since it would take the folder away from
  // its registered place; copying it leaves it there.
  if (cut) {
    if (auto refused = refuse_workspace_folder_itself(state, *source); !refused) {
      return fail(refused.error());
    }
  }
  struct stat info {};
  if (stat(source->c_str(), &info) != 0) return fail(io_error_text(errno));
  // Tested for copies as well as moves: a folder copied below itself would be both read and
  // written during the copy. A plain file has nothing below it, so the test is left out.
  if (S_ISDIR(info.st_mode) && path_is_within(*source, *folder)) {
    return fail("A folder cannot be pasted into itself.");
  }
  auto name = validate_entry_name(*source);
  if (!name) return fail(name.error());
  // Copying "notes.md" into the folder that already holds it yields "notes 1.md", since the source
  // itself occupies the name.
  auto target = unique_target_path(*folder / *name);
  if (!target) return fail(target.error());
  if (cut) {
    if (auto moved = rename_no_replace(*source, *target); !moved) return fail(moved.error().text);
    // Provenance is keyed by location, so it has to follow the file to its new path. It comes
    // second, so a refused move leaves the records as they were.
    if (auto moved = move_file_provenance(state, *source, *target); !moved) {
      return fail(moved.error());
    }
  } else {
    if (auto copied = copy_path_recursive(*source, *target); !copied) return fail(copied.error());
    if (auto copied = copy_file_provenance(state, *source, *target); !copied) {
      return fail(copied.error());
    }
  }
  return entry_answer(state, path_to_string(*target));
}

// Whether `folder_id` is the source folder or lies below it.
Result<bool> lies_within_database_folder(sqlite3* db, const std::string& source_id,
                                         const std::string& folder_id) {
  // Climbs from the target towards the root. With the target C in B and B in the source A, the
  // comparisons are C, B, A and the third one answers true. Starting at the target itself also
  // catches a folder pasted directly into itself.
  std::optional<std::string> current = folder_id;
  for (std::size_t steps = 0; current; ++steps) {
    if (*current == source_id) return true;
    // Bounds the climb, which would not end if parent links formed a ring that leaves out the
    // source.
    if (steps > 100000) return fail("A database folder cannot be pasted into itself.");
    auto statement = db::Statement::prepare(
        db, "SELECT parent_id FROM virtual_workspace_entries WHERE id = ?1 AND status = 0");
    if (!statement) return fail(statement.error());
    statement->bind(1, *current);
    auto row = statement->step();
    if (!row) return fail(row.error());
    // A null parent means the top was reached; an entry that is gone or not live ends the climb in
    // the same way, with the answer false.
    current = *row ? statement->optional_text(0) : std::nullopt;
  }
  return false;
}

// Updates the descendants but not `entry_id` itself, whose row the caller has already changed.
// Their parent links stay valid because ids do not change in a move, so the workspace is the one
// link to rewrite. One `now` is passed down, which gives the whole subtree the same time.
Status move_subtree_workspace(sqlite3* db, const std::string& entry_id,
                              const std::string& workspace_id, std::int64_t now) {
  auto children = list_database_children(db, entry_id);
  if (!children) return fail(children.error());
  for (const auto& child : *children) {
    auto statement = db::Statement::prepare(
        db,
        "UPDATE virtual_workspace_entries SET workspace_id = ?1, updated_at = ?2 WHERE id = ?3");
    if (!statement) return fail(statement.error());
    if (auto moved = statement->bind(1, workspace_id).bind(2, now).bind(3, child.id).run();
        !moved) {
      return moved;
    }
    if (auto below = move_subtree_workspace(db, child.id, workspace_id, now); !below) return below;
  }
  return {};
}

Status move_database_entry(sqlite3* db, const DatabaseEntry& source, const DatabaseTarget& target) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  auto statement = db::Statement::prepare(
      db,
      "UPDATE virtual_workspace_entries SET workspace_id = ?1, parent_id = ?2, updated_at = ?3 "
      "WHERE id = ?4 AND status = 0");
  if (!statement) return fail(statement.error());
  // An absent parent id places the entry directly under the workspace. The name is not part of the
  // update, so the entry arrives under its old one.
  statement->bind(1, target.workspace_id)
      .bind(2, target.parent_id)
      .bind(3, *now)
      .bind(4, source.id);
  if (auto moved = statement->run(); !moved) return moved;
  if (auto moved = move_subtree_workspace(db, source.id, target.workspace_id, *now); !moved) {
    return moved;
  }
  // Media and provenance rows carry a workspace of their own beside the document they belong to,
  // so they must be moved along with the entries.
  if (auto moved = move_database_subtree_assets(db, source.id, target.workspace_id); !moved) {
    return moved;
  }
  return move_database_document_provenance(db, source.id, target.workspace_id);
}

Result<EntryAnswer> paste_database_entry(const AppState& state, const std::string& source_path,
                                         const std::string& target_folder_path, bool cut) {
  auto source = parse_db_entry_path(state, source_path);
  if (!source) return fail(source.error());
  auto target = resolve_live_database_target(state, target_folder_path);
  if (!target) return fail(target.error());
  auto pasted = in_transaction(state, [&](sqlite3* db) -> Result<std::string> {
    // Needed for copies too: duplicate_database_subtree inserts the new folder before it lists the
    // source's children, so a folder copied into itself would find its own copy among them and
    // recurse without end. A target without a parent id is the top of a workspace and cannot lie
    // below a folder.
    if (source->is_folder() && target->parent_id) {
      auto looped = lies_within_database_folder(db, source->id, *target->parent_id);
      if (!looped) return fail(looped.error());
      if (*looped) return fail("A database folder cannot be pasted into itself.");
    }
    if (!cut) {
      return duplicate_database_subtree(db, *source, target->workspace_id, target->parent_id,
                                        source->name);
    }
    if (auto moved = move_database_entry(db, *source, *target); !moved) return fail(moved.error());
    // A move keeps the id, whereas the copy above answers a new one; both lead to the entry that
    // is now in the target.
    return source->id;
  });
  if (!pasted) return fail(pasted.error());
  return entry_answer(state, database_entry_path(*pasted));
}

Result<std::filesystem::path> free_copy_path(const std::filesystem::path& parent,
                                             const std::string& name) {
  const auto [stem, extension] = split_stem_and_extension(name);
  for (int k = 1; k <= 999; ++k) {
    // The first try has no number: "notes.md" gives "notes copy.md", then "notes copy 2.md", up to
    // "notes copy 999.md". Duplicating "notes copy.md" starts at "notes copy copy.md".
    const std::string counter = k == 1 ? "" : " " + std::to_string(k);
    auto candidate = parent / (stem + " copy" + counter + extension);
    if (!path_exists(candidate)) return candidate;
  }
  return fail("Unable to create a unique copy path.");
}

Result<EntryAnswer> duplicate_disk_entry(const AppState& state, const std::string& path) {
  auto source = canonical_path_in_workspace(state, path);
  if (!source) return fail(source.error());
  // The duplicate is written into the source's parent, which for a workspace folder lies outside
  // that folder.
  if (auto refused = refuse_workspace_folder_itself(state, *source); !refused) {
    return fail(refused.error());
  }
  if (path_components(source->native()).size() < 2) return fail(invalid_source_path_error());
  auto name = validate_entry_name(*source);
  if (!name) return fail(name.error());
  auto target = free_copy_path(source->parent_path(), *name);
  if (!target) return fail(target.error());
  if (auto copied = copy_path_recursive(*source, *target); !copied) return fail(copied.error());
  if (auto copied = copy_file_provenance(state, *source, *target); !copied) {
    return fail(copied.error());
  }
  return entry_answer(state, path_to_string(*target));
}

Result<EntryAnswer> duplicate_database_entry(const AppState& state, const std::string& path) {
  auto entry = parse_db_entry_path(state, path);
  if (!entry) return fail(entry.error());
  auto copied = in_transaction(state, [&](sqlite3* db) {
    // Stays in the same workspace and under the same parent. The suffix goes after the whole name,
    // with no split at a dot as on disk.
    return duplicate_database_subtree(db, *entry, entry->workspace_id, entry->parent_id,
                                      entry->name + " copy");
  });
  if (!copied) return fail(copied.error());
  return entry_answer(state, database_entry_path(*copied));
}

}  // namespace

// Run this inside a transaction, as both callers here do: rows are inserted step by step, and a
// failure further down would otherwise leave a partial copy. The content is taken from `source`
// and not read again, so the entry passed in must carry it.
Result<std::string> duplicate_database_subtree(sqlite3* db, const DatabaseEntry& source,
                                               const std::string& workspace_id,
                                               const std::optional<std::string>& parent_id,
                                               const std::string& name) {
  const std::string id = new_uuid();
  auto now = now_millis();
  if (!now) return fail(now.error());
  const DatabaseEntry copy{id, workspace_id, parent_id, source.entry_type, name, source.content};
  if (auto inserted = insert_database_entry(db, copy, *now); !inserted) {
    return fail(inserted.error());
  }
  if (source.is_folder()) {
    auto children = list_database_children(db, source.id);
    if (!children) return fail(children.error());
    for (const auto& child : *children) {
      // The new id becomes the children's parent, which is why it is made before the recursion.
      // Children keep their names; a changed name applies to the top entry alone.
      auto copied = duplicate_database_subtree(db, child, workspace_id, id, child.name);
      if (!copied) return fail(copied.error());
    }
  } else if (source.entry_type == kFileEntry) {
    if (auto media = copy_database_assets(db, source.id, id, workspace_id); !media) {
      return fail(media.error());
    }
    if (auto provenance = copy_database_document_provenance(db, source.id, id, workspace_id);
        !provenance) {
      return fail(provenance.error());
    }
  }
  return id;
}

Status copy_database_assets(sqlite3* db, const std::string& source_id, const std::string& new_id,
                            const std::string& workspace_id) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  // The query stays open while rows go into the same table. They do not turn up in it because they
  // belong to `new_id`, so the two ids must differ.
  auto media = db::Statement::prepare(
      db,
      "SELECT asset_path, file_name, mime_type, byte_size, binary_content FROM "
      "virtual_workspace_assets WHERE document_entry_id = ?1 AND status = 0 ORDER BY created_at "
      "ASC");
  if (!media) return fail(media.error());
  media->bind(1, source_id);
  for (;;) {
    auto row = media->step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    auto insert = db::Statement::prepare(
        db,
        "INSERT INTO virtual_workspace_assets (id, workspace_id, document_entry_id, asset_path, "
        "file_name, mime_type, byte_size, binary_content, status, created_at, updated_at) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?9)");
    if (!insert) return fail(insert.error());
    // The asset path is taken over unchanged, in step with the document content, which is copied
    // unchanged too. The row gets its own id, and the bytes are stored again, so the copy does not
    // depend on the source's row.
    insert->bind(1, new_uuid()).bind(2, workspace_id).bind(3, new_id).bind(4, media->text(0));
    insert->bind(5, media->text(1)).bind(6, media->text(2)).bind(7, media->int64(3));
    insert->bind(8, db::Blob{media->blob(4)}).bind(9, *now);
    if (auto inserted = insert->run(); !inserted) return inserted;
  }
}

Status move_database_subtree_assets(sqlite3* db, const std::string& entry_id,
                                    const std::string& workspace_id) {
  // Works on documents at any depth below the entry. The document ids are unchanged by a move, so
  // the rows are found by them and no bytes are copied.
  return for_each_database_document(db, entry_id, [&](const DatabaseEntry& document) -> Status {
    auto now = now_millis();
    if (!now) return fail(now.error());
    auto statement = db::Statement::prepare(
        db,
        "UPDATE virtual_workspace_assets SET workspace_id = ?1, updated_at = ?2 "
        "WHERE document_entry_id = ?3 AND status = 0");
    if (!statement) return fail(statement.error());
    return statement->bind(1, workspace_id).bind(2, *now).bind(3, document.id).run();
  });
}

Result<EntryAnswer> paste_entry(const AppState& state, const std::string& source_path,
                                const std::string& target_folder_path, const std::string& mode) {
  const bool source_in_database = is_database_path(source_path);
  // Source and target must be of the same kind; each routine below understands one form of path
  // and cannot carry content across.
  if (source_in_database != is_database_path(target_folder_path)) {
    return fail("Database entries can only be pasted inside database workspaces.");
  }
  const bool cut = mode == "cut";
  return source_in_database ? paste_database_entry(state, source_path, target_folder_path, cut)
                            : paste_disk_entry(state, source_path, target_folder_path, cut);
}

Result<EntryAnswer> duplicate_entry(const AppState& state, const std::string& path) {
  return is_database_path(path) ? duplicate_database_entry(state, path)
                                : duplicate_disk_entry(state, path);
}

}  // namespace mendrel::workspace
