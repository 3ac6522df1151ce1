/*
 * Reads and writes the rows behind database workspaces and translates between them and their
 * virtual paths. Status 0 marks a live row, and the lookups here filter on it, so a removed entry
 * is treated as absent. Entry queries share one column list and one row reader, and the tree is
 * walked by following parent_id, downwards to visit documents and upwards to build a display path.
 * Functions that take a sqlite3 handle work on the caller's connection, which lets them run inside
 * its transaction; those that take an AppState obtain a connection themselves or do so through
 * another overload.
 */
#include "workspace/database_entries.h"

#include <set>

namespace mendrel::workspace {
namespace {

// The condition becomes part of the SQL text, so callers pass fixed text with numbered
// placeholders and bind the values afterwards.
std::string entry_query(std::string_view condition) {
  return "SELECT " + std::string(kEntryColumns) + " FROM virtual_workspace_entries WHERE " +
         std::string(condition);
}

}  // namespace

bool is_database_path(std::string_view path) {
  return path.starts_with(kDatabasePathPrefix);
}
bool is_database_root_path(std::string_view path) {
  return path.starts_with(kDatabaseRootPrefix);
}
std::string database_root_path(std::string_view workspace_id) {
  return std::string(kDatabaseRootPrefix) + std::string(workspace_id);
}
std::string database_entry_path(std::string_view entry_id) {
  return std::string(kDatabaseEntryPrefix) + std::string(entry_id);
}

Result<std::vector<DatabaseEntry>> collect_entries(db::Statement& statement) {
  std::vector<DatabaseEntry> entries;
  for (;;) {
    auto row = statement.step();
    if (!row) return fail(row.error());
    if (!*row) return entries;
    // The indexes follow the order of kEntryColumns, so a change to one needs the same change to
    // the other. The parent is read as optional because an entry at the top level has none.
    entries.push_back({statement.text(0), statement.text(1), statement.optional_text(2),
                       statement.int64(3), statement.text(4), statement.text(5)});
  }
}

Result<DatabaseEntry> load_db_entry(sqlite3* db, const std::string& id) {
  auto statement = db::Statement::prepare(db, entry_query("id = ?1 AND status = 0"));
  if (!statement) return fail(statement.error());
  statement->bind(1, id);
  auto entries = collect_entries(*statement);
  if (!entries) return fail(entries.error());
  if (entries->empty()) return fail("Database entry not found.");
  return std::move(entries->front());
}

Result<DatabaseEntry> parse_db_entry_path(sqlite3* db, std::string_view path) {
  if (!path.starts_with(kDatabaseEntryPrefix)) return fail("Invalid database entry path.");
  return load_db_entry(db, std::string(path.substr(kDatabaseEntryPrefix.size())));
}

Result<DatabaseEntry> parse_db_entry_path(const AppState& state, std::string_view path) {
  // The form is tested before a connection is requested, so a malformed path fails without any
  // database work.
  if (!path.starts_with(kDatabaseEntryPrefix)) return fail("Invalid database entry path.");
  return with_connection(state, [&](sqlite3* db) { return parse_db_entry_path(db, path); });
}

std::string database_root_workspace_id(std::string_view path) {
  std::string text(path);
  for (auto found = text.find(kDatabaseRootPrefix); found != std::string::npos;
       found = text.find(kDatabaseRootPrefix)) {
    text.erase(found, kDatabaseRootPrefix.size());
  }
  return text;
}

Result<DatabaseTarget> resolve_database_target_folder(const AppState& state,
                                                      std::string_view path) {
  // A root is answered from its text alone, without a query, so success does not show that the
  // workspace is live; database_workspace_is_live tests that.
  if (is_database_root_path(path)) return DatabaseTarget{database_root_workspace_id(path), {}};
  auto entry = parse_db_entry_path(state, path);
  if (!entry) return fail(entry.error());
  if (!entry->is_folder()) return fail("Target database entry is not a folder.");
  return DatabaseTarget{entry->workspace_id, entry->id};
}

Result<bool> database_workspace_is_live(sqlite3* db, const std::string& workspace_id) {
  auto statement =
      db::Statement::prepare(db, "SELECT id FROM virtual_workspaces WHERE id = ?1 AND status = 0");
  if (!statement) return fail(statement.error());
  statement->bind(1, workspace_id);
  // The step itself is the answer: a row means live, no row means unknown or removed.
  return statement->step();
}

Result<std::vector<DatabaseEntry>> list_database_children(sqlite3* db,
                                                          const std::string& parent_id) {
  auto statement = db::Statement::prepare(
      db, entry_query("parent_id = ?1 AND status = 0 ORDER BY entry_type ASC, name ASC"));
  if (!statement) return fail(statement.error());
  statement->bind(1, parent_id);
  return collect_entries(*statement);
}

Status for_each_database_document(sqlite3* db, const std::string& entry_id,
                                  const std::function<Status(const DatabaseEntry&)>& visit) {
  auto entry = load_db_entry(db, entry_id);
  if (!entry) return fail(entry.error());
  // A document is its own whole walk. An entry that is neither file nor folder is passed over with
  // success.
  if (entry->entry_type == kFileEntry) return visit(*entry);
  if (!entry->is_folder()) return {};
  auto children = list_database_children(db, entry_id);
  if (!children) return fail(children.error());
  // The children are read in full before the first visit, and each is then loaded again by its id.
  // If a visit marks a later sibling removed, loading that sibling fails and ends the walk.
  for (const auto& child : *children) {
    if (auto visited = for_each_database_document(db, child.id, visit); !visited) return visited;
  }
  return {};
}

Status insert_database_entry(sqlite3* db, const DatabaseEntry& entry, std::int64_t now) {
  // ?7 is used twice, so a new row starts with equal creation and update times.
  auto statement = db::Statement::prepare(
      db,
      "INSERT INTO virtual_workspace_entries (id, workspace_id, parent_id, entry_type, name, "
      "content, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?7)");
  if (!statement) return fail(statement.error());
  statement->bind(1, entry.id).bind(2, entry.workspace_id).bind(3, entry.parent_id);
  statement->bind(4, entry.entry_type).bind(5, entry.name).bind(6, entry.content).bind(7, now);
  return statement->run();
}

Status run_timestamped_update(sqlite3* db, std::string_view sql, std::int64_t now,
                              const std::string& value) {
  auto statement = db::Statement::prepare(db, sql);
  if (!statement) return fail(statement.error());
  return statement->bind(1, now).bind(2, value).run();
}

Result<bool> find_database_entry_by_name(const AppState& state, const std::string& workspace_id,
                                         const std::optional<std::string>& parent_id,
                                         const std::string& name) {
  return with_connection(state, [&](sqlite3* db) -> Result<bool> {
    // IS also compares NULL with NULL, which "=" does not. With no parent_id, "=" would match
    // nothing and a name already used at the top level would seem free.
    auto statement = db::Statement::prepare(
        db,
        "SELECT 1 FROM virtual_workspace_entries WHERE workspace_id = ?1 AND parent_id IS ?2 "
        "AND name = ?3 AND status = 0 LIMIT 1");
    if (!statement) return fail(statement.error());
    statement->bind(1, workspace_id).bind(2, parent_id).bind(3, name);
    return statement->step();
  });
}

Result<std::string> database_entry_display_path(sqlite3* db, const DatabaseEntry& entry) {
  std::string display = entry.name;
  // The entry's own id goes in first, so a chain that leads back to it is caught: for a with
  // parent b and b with parent a, b is inserted and then a is refused.
  std::set<std::string> seen{entry.id};
  auto parent_id = entry.parent_id;
  while (parent_id) {
    // Parent chains are acyclic by construction; a damaged one must still end.
    if (!seen.insert(*parent_id).second) return fail("Database entry not found.");
    auto parent = load_db_entry(db, *parent_id);
    // Each ancestor must be live as well; one removed folder in the chain fails the whole path.
    if (!parent) return fail(parent.error());
    // Names are put in front while climbing: "c.md", then "b/c.md", then "a/b/c.md".
    display = parent->name + "/" + display;
    parent_id = parent->parent_id;
  }
  return display;
}

}  // namespace mendrel::workspace
