/*
 * Reads and writes the files and folders of workspaces kept in SQLite, where an entry is a row
 * that points to its parent. Paths are not stored: the recursive listing and the tree walk build
 * them from names on the way down, one query for each folder. Reading by relative path rests on
 * that listing, while reading by entry path goes straight to the row. The queries treat status 0
 * as live and pass over other rows.
 */
#include "agent/tools/files/database_files.h"

#include <set>

#include "base/paths.h"
#include "base/text.h"
#include "base/uuid.h"
#include "workspace/database_entries.h"

namespace mendrel::agent::tools {
namespace {

using workspace::kDatabaseEntryPrefix;
using workspace::kDatabaseRootPrefix;
using workspace::kFileEntry;
using workspace::kFolderEntry;

constexpr std::string_view kFileNotFound = "Database file not found.";
// These two limits match those of the filesystem walk in directory_tree.cpp, whose tool reports
// its own constants for both kinds of workspace, so change them together.
constexpr std::uint64_t kMaxTreeDepth = 8;
constexpr std::size_t kMaxTreeLines = 1200;

// The workspace is part of the condition, so an id belonging to another workspace is reported as
// not found.
constexpr std::string_view kEntryById =
    "SELECT id, name, entry_type, content FROM virtual_workspace_entries "
    "WHERE id = ?1 AND workspace_id = ?2 AND status = 0";
// "IS" instead of "=" lets a null parent match the top-level entries; in SQL, "= NULL" matches no
// row.
constexpr std::string_view kChildren =
    "SELECT id, name, entry_type, content FROM virtual_workspace_entries "
    "WHERE workspace_id = ?1 AND parent_id IS ?2 AND status = 0 ORDER BY entry_type ASC, name ASC";
constexpr std::string_view kWorkspaceName =
    "SELECT name FROM virtual_workspaces WHERE id = ?1 AND status = 0";
// If several live children share the name, the oldest one is taken.
constexpr std::string_view kChildByName =
    "SELECT id, name, entry_type, content FROM virtual_workspace_entries "
    "WHERE workspace_id = ?1 AND parent_id IS ?2 AND name = ?3 AND status = 0 "
    "ORDER BY created_at ASC LIMIT 1";
constexpr std::string_view kInsertEntry =
    "INSERT INTO virtual_workspace_entries (id, workspace_id, parent_id, entry_type, name, "
    "content, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, ?8)";
// Matches by id alone, so the caller must already have found the entry in the intended workspace.
constexpr std::string_view kUpdateContent =
    "UPDATE virtual_workspace_entries SET content = ?1, updated_at = ?2 "
    "WHERE id = ?3 AND status = 0";

// Relies on the column order id, name, entry_type, content, which the three entry queries share; a
// change to one select list must be made in all of them and here.
AgentDbEntry entry_from_row(const db::Statement& row) {
  return {row.text(0), row.text(1), row.int64(2), row.text(3)};
}

// An empty prefix adds no slash, so top-level names stay bare: "" and "a.txt" give "a.txt", "src"
// and "a.txt" give "src/a.txt".
std::string child_path(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

// The folders on the way down, so that a parent cycle ends the walk.
using Visited = std::set<std::string>;

// Recurses with one visited set for the whole listing. On an error the files gathered so far stay
// in the output vector, so callers must look at the status first.
Status list_files(const AppState& state, const std::string& workspace_id,
                  const std::optional<std::string>& parent, const std::string& prefix,
                  std::vector<AgentDbFile>& files, Visited& visited) {
  // The rows are all read into memory before any descent, so no statement stays open while the
  // recursion runs further queries.
  auto children = list_agent_db_children(state, workspace_id, parent);
  if (!children) return fail(children.error());
  for (auto& child : *children) {
    std::string relative = child_path(prefix, child.name);
    if (child.entry_type != kFolderEntry) {
      files.push_back(
          {agent_db_entry_path(child.id), std::move(relative), std::move(child.content)});
    } else if (visited.insert(child.id).second) {
      // Insertion fails for a folder already seen, which is then skipped in silence. Without this
      // a parent cycle would recurse without end.
      if (auto listed = list_files(state, workspace_id, child.id, relative, files, visited);
          !listed) {
        return listed;
      }
    }
  }
  return {};
}

Status walk_tree(const AppState& state, const std::string& workspace_id,
                 const std::optional<std::string>& parent, const std::string& prefix,
                 const IgnoreMatcher& ignore, std::vector<std::string>& lines,
                 TreeCounters& counters, std::uint64_t depth, Visited& visited) {
  // Limits are tested on entering a folder, not for each line. A folder at depth 8 is listed but
  // its children are not, and a folder entered at 1,200 lines still adds all its entries, so the
  // result can be well over the limit.
  if (depth > kMaxTreeDepth || lines.size() > kMaxTreeLines) return {};
  auto children = list_agent_db_children(state, workspace_id, parent);
  if (!children) return fail(children.error());
  for (const auto& child : *children) {
    const std::string relative = child_path(prefix, child.name);
    const bool is_folder = child.entry_type == kFolderEntry;
    // Ignoring a folder drops everything below it, yet adds just one to the counter.
    if (ignore.ignores(relative, child.name, is_folder)) {
      ++counters.ignored;
      continue;
    }
    // Two spaces for each level: at depth 1 a folder "src" becomes "  - src/", and a file in it is
    // indented by four.
    lines.push_back(std::string(depth * 2, ' ') + "- " + child.name + (is_folder ? "/" : ""));
    if (!is_folder) {
      ++counters.files;
      continue;
    }
    ++counters.directories;
    // A folder met again keeps its line and its place in the count, but is not entered.
    if (!visited.insert(child.id).second) continue;
    if (auto walked = walk_tree(state, workspace_id, child.id, relative, ignore, lines, counters,
                                depth + 1, visited);
        !walked) {
      return walked;
    }
  }
  return {};
}

}  // namespace

std::string agent_db_entry_path(std::string_view id) {
  return std::string(kDatabaseEntryPrefix) + std::string(id);
}

// Yields the id without asking the database whether such a workspace exists; that shows only in
// later queries.
Result<std::string> database_root_workspace_id(const ToolContext& context) {
  const std::string root =
      text::trim_whitespace(context.workspace_root_path.value_or(std::string()));
  if (root.empty()) return fail("No active database workspace root is available.");
  if (!root.starts_with(kDatabaseRootPrefix)) return fail("Invalid database workspace root path.");
  return root.substr(kDatabaseRootPrefix.size());
}

// An entry path is resolved with one query. Any other path is taken as relative to the workspace
// and searched for in a full listing.
Result<AgentDbEntry> read_agent_db_file(const AppState& state, const std::string& workspace_id,
                                        std::string_view path) {
  if (path.starts_with(kDatabaseEntryPrefix)) {
    const std::string id(path.substr(kDatabaseEntryPrefix.size()));
    return with_connection(state, [&](sqlite3* db) -> Result<AgentDbEntry> {
      auto statement = db::Statement::prepare(db, kEntryById);
      if (!statement) return fail(statement.error());
      statement->bind(1, id).bind(2, workspace_id);
      auto row = statement->step();
      if (!row) return fail(row.error());
      if (!*row) return fail(std::string(kFileNotFound));
      // Folder ids do find a row, so they get their own message instead of "not found".
      if (statement->int64(2) != kFileEntry) return fail("Database path must point to a file.");
      return entry_from_row(*statement);
    });
  }
  const std::string relative = normalize_slashes(path);
  std::vector<AgentDbFile> files;
  // Loads every file of the workspace, contents included, so this way costs far more than an entry
  // path.
  if (auto listed = list_agent_db_files(state, workspace_id, std::nullopt, "", files); !listed) {
    return fail(listed.error());
  }
  for (auto& file : files) {
    // The comparison is exact and case-sensitive, and the first match in listing order wins if two
    // files have the same path.
    if (file.relative_path == relative) {
      // Here the name field holds the whole relative path, whereas the lookup by entry path
      // returns the bare name from the row.
      return AgentDbEntry{file.virtual_path.substr(kDatabaseEntryPrefix.size()),
                          std::move(file.relative_path), kFileEntry, std::move(file.content)};
    }
  }
  return fail(std::string(kFileNotFound));
}

Result<std::vector<AgentDbEntry>> list_agent_db_children(const AppState& state,
                                                         const std::string& workspace_id,
                                                         const std::optional<std::string>& parent) {
  return with_connection(state, [&](sqlite3* db) -> Result<std::vector<AgentDbEntry>> {
    auto statement = db::Statement::prepare(db, kChildren);
    if (!statement) return fail(statement.error());
    statement->bind(1, workspace_id).bind(2, parent);
    std::vector<AgentDbEntry> children;
    // A step gives an error, true for a row or false at the end; an empty folder thus returns an
    // empty vector, not a failure.
    while (true) {
      auto row = statement->step();
      if (!row) return fail(row.error());
      if (!*row) return children;
      children.push_back(entry_from_row(*statement));
    }
  });
}

Status list_agent_db_files(const AppState& state, const std::string& workspace_id,
                           const std::optional<std::string>& parent, const std::string& prefix,
                           std::vector<AgentDbFile>& files) {
  Visited visited;
  return list_files(state, workspace_id, parent, prefix, files, visited);
}

Result<std::string> agent_db_workspace_name(const AppState& state,
                                            const std::string& workspace_id) {
  return with_connection(state, [&](sqlite3* db) -> Result<std::string> {
    auto statement = db::Statement::prepare(db, kWorkspaceName);
    if (!statement) return fail(statement.error());
    statement->bind(1, workspace_id);
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("Database workspace not found.");
    return statement->text(0);
  });
}

Status walk_agent_db_tree(const AppState& state, const std::string& workspace_id,
                          const std::optional<std::string>& parent, const std::string& prefix,
                          const IgnorePatterns& patterns, std::vector<std::string>& lines,
                          TreeCounters& counters, std::uint64_t depth) {
  Visited visited;
  // The matcher is built once and shared by the whole walk. The starting depth sets the first
  // indentation and counts towards the limit.
  return walk_tree(state, workspace_id, parent, prefix, IgnoreMatcher(patterns), lines, counters,
                   depth, visited);
}

Result<std::optional<AgentDbEntry>> find_agent_db_child(const AppState& state,
                                                        const std::string& workspace_id,
                                                        const std::optional<std::string>& parent,
                                                        const std::string& name) {
  // A missing child is a success with an empty optional, which keeps it apart from a database
  // error. The child found may be a file or a folder, so callers must check its type.
  return with_connection(state, [&](sqlite3* db) -> Result<std::optional<AgentDbEntry>> {
    auto statement = db::Statement::prepare(db, kChildByName);
    if (!statement) return fail(statement.error());
    statement->bind(1, workspace_id).bind(2, parent).bind(3, name);
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<AgentDbEntry>();
    return std::optional<AgentDbEntry>(entry_from_row(*statement));
  });
}

// Returns the new entry's id. It does not look for an existing child of that name, so a caller
// that wants names to be unique has to ask find_agent_db_child first.
Result<std::string> insert_agent_db_entry(const AppState& state, const std::string& workspace_id,
                                          const std::optional<std::string>& parent,
                                          const std::string& name, std::int64_t entry_type,
                                          const std::string& content) {
  std::string id = new_uuid();
  auto now = now_millis();
  if (!now) return fail(now.error());
  return with_connection(state, [&](sqlite3* db) -> Result<std::string> {
    auto statement = db::Statement::prepare(db, kInsertEntry);
    if (!statement) return fail(statement.error());
    statement->bind(1, id).bind(2, workspace_id).bind(3, parent).bind(4, entry_type);
    // Creation and update time start out equal, from a single clock reading.
    statement->bind(5, name).bind(6, content).bind(7, *now).bind(8, *now);
    if (auto done = statement->run(); !done) return fail(done.error());
    return id;
  });
}

Status update_agent_db_content(const AppState& state, const std::string& id,
                               const std::string& content) {
  return with_connection(state, [&](sqlite3* db) -> Status {
    auto now = now_millis();
    if (!now) return fail(now.error());
    auto statement = db::Statement::prepare(db, kUpdateContent);
    if (!statement) return fail(statement.error());
    statement->bind(1, content).bind(2, *now).bind(3, id);
    // The change count read next belongs to the latest write on this connection, so no other
    // statement may come between. SQLite counts matched rows, so writing identical content still
    // succeeds.
    if (auto done = statement->run(); !done) return done;
    // An entry removed meanwhile changes no row: the write did not happen.
    if (sqlite3_changes(db) == 0) return fail(std::string(kFileNotFound));
    return {};
  });
}

}  // namespace mendrel::agent::tools
