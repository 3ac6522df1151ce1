/*
 * Stores one provenance snapshot per document key in a database table. Saving trims and checks the
 * values before the database is opened, then inserts or overwrites the row; reading answers live
 * rows only. Deleting marks the row with status 1 and keeps it, and a later save under the same
 * key makes it live again. For files on disk the key is derived from the workspace folder and the
 * path inside it, so it changes when the file moves.
 */
#include "workspace/provenance.h"

#include "base/json_reader.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/uuid.h"

namespace mendrel::workspace {
namespace {

const std::string kInvalidKey = "Invalid provenance document key.";
constexpr std::size_t kMaxKeyBytes = 1024;
// The snapshot text is checked one level shallower than the reader's own limit.
constexpr int kMaxSnapshotDepth = 127;

// Reading, saving and deleting all pass their key through here, so a key with spaces around it
// reaches the same row in each case. The limit counts bytes after trimming, not characters.
Result<std::string> checked_key(std::string_view key) {
  std::string trimmed = text::trim_whitespace(key);
  if (trimmed.empty() || trimmed.size() > kMaxKeyBytes) return fail(kInvalidKey);
  return trimmed;
}

}  // namespace

Result<std::optional<ProvenanceSnapshot>> workspace_read_provenance(
    const AppState& state, const std::string& document_key) {
  auto key = checked_key(document_key);
  if (!key) return fail(key.error());
  return with_connection(state, [&](sqlite3* db) -> Result<std::optional<ProvenanceSnapshot>> {
    auto statement = db::Statement::prepare(
        db,
        "SELECT document_key, workspace_type, document_path, workspace_folder_id, markdown_hash, "
        "snapshot_json FROM document_provenance_snapshots WHERE document_key = ?1 AND status = 0");
    if (!statement) return fail(statement.error());
    statement->bind(1, *key);
    auto row = statement->step();
    if (!row) return fail(row.error());
    // No live row is a normal answer, not an error.
    if (!*row) return std::nullopt;
    // The struct's order differs from the SELECT's, hence the indexes out of sequence. Any type
    // code other than the database one reads as "filesystem".
    return ProvenanceSnapshot{
        statement->text(0), statement->text(2),
        statement->text(4), statement->text(5),
        statement->text(3), statement->int64(1) == kDatabaseDocument ? "database" : "filesystem"};
  });
}

Status read_page_value(const Json& snapshot, ProvenanceSnapshot& out) {
  json::for_each_field(out, [&](std::string_view key, std::string& value) {
    // A field that is missing or no string becomes empty, and so does every field when the value
    // is no object. This step does not fail; save_provenance_snapshot refuses the empty values
    // later.
    const auto found = snapshot.is_object() ? snapshot.find(key) : snapshot.end();
    value = found != snapshot.end() && found->is_string() ? found->get<std::string>() : "";
  });
  return {};
}

Status upsert_provenance(sqlite3* db, const ProvenanceRow& row, std::int64_t workspace_type,
                         std::int64_t now) {
  // The conflict clause needs a unique index on document_key. On a conflict the existing row keeps
  // its id and created_at, and the new UUID goes unused; setting status to 0 revives a deleted
  // row. The row is stored as given, so callers check it first.
  auto statement = db::Statement::prepare(
      db,
      "INSERT INTO document_provenance_snapshots (id, document_key, workspace_type, document_path, "
      "workspace_folder_id, markdown_hash, snapshot_json, status, created_at, updated_at) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?8) ON CONFLICT(document_key) DO UPDATE SET "
      "workspace_type = excluded.workspace_type, document_path = excluded.document_path, "
      "workspace_folder_id = excluded.workspace_folder_id, markdown_hash = excluded.markdown_hash, "
      "snapshot_json = excluded.snapshot_json, status = 0, updated_at = excluded.updated_at");
  if (!statement) return fail(statement.error());
  return statement->bind(1, new_uuid())
      .bind(2, row.document_key)
      .bind(3, workspace_type)
      .bind(4, row.document_path)
      .bind(5, row.workspace_folder_id)
      .bind(6, row.markdown_hash)
      .bind(7, row.snapshot_json)
      .bind(8, now)
      .run();
}

Result<ProvenanceSnapshot> save_provenance_snapshot(const AppState& state,
                                                    const ProvenanceSnapshot& snapshot) {
  auto key = checked_key(snapshot.document_key);
  if (!key) return fail(key.error());
  // Folder id, hash and JSON stand in a different order here than in ProvenanceSnapshot. They are
  // all strings, so the compiler would not notice a swap.
  ProvenanceRow row{*key, text::trim_whitespace(snapshot.document_path),
                    text::trim_whitespace(snapshot.workspace_folder_id),
                    text::trim_whitespace(snapshot.markdown_hash),
                    text::trim_whitespace(snapshot.snapshot_json)};
  if (row.document_path.empty() || row.workspace_folder_id.empty() || row.markdown_hash.empty() ||
      row.snapshot_json.empty()) {
    return fail("Incomplete provenance snapshot.");
  }
  const std::string& type = snapshot.workspace_type;
  // The type is compared untrimmed, unlike the other values: " database" is refused.
  if (type != "filesystem" && type != "database") {
    return fail("Invalid provenance workspace type.");
  }
  // Parsing serves as a check alone; the trimmed text is stored, not a rewritten form of it.
  if (auto parsed = json::parse(row.snapshot_json, kMaxSnapshotDepth); !parsed)
    return fail(parsed.error());
  auto now = now_millis();
  if (!now) return fail(now.error());
  const std::int64_t type_code = type == "database" ? kDatabaseDocument : kFilesystemDocument;
  auto stored = with_connection(
      state, [&](sqlite3* db) { return upsert_provenance(db, row, type_code, *now); });
  if (!stored) return fail(stored.error());
  // Answers the trimmed values, so the caller sees what was stored and not what it sent.
  return ProvenanceSnapshot{row.document_key,  row.document_path,       row.markdown_hash,
                            row.snapshot_json, row.workspace_folder_id, type};
}

Status delete_provenance_snapshot(const AppState& state, const std::string& document_key) {
  auto key = checked_key(document_key);
  if (!key) return fail(key.error());
  return with_connection(state, [&](sqlite3* db) -> Status {
    auto now = now_millis();
    if (!now) return fail(now.error());
    auto statement = db::Statement::prepare(
        db,
        "UPDATE document_provenance_snapshots SET status = 1, updated_at = ?1 "
        "WHERE document_key = ?2 AND status = 0");
    if (!statement) return fail(statement.error());
    // Deleting an unknown or already deleted key changes no row, which SQLite does not treat as an
    // error.
    return statement->bind(1, *now).bind(2, *key).run();
  });
}

std::optional<DocumentKey> provenance_key_for_path(const std::vector<WorkspaceFolderRow>& folders,
                                                   const std::filesystem::path& path) {
  auto folder = containing_workspace_folder(folders, path);
  if (!folder) return std::nullopt;
  const std::string relative = relative_path_in_folder(folder->folder_path, path).value_or("");
  // For the folder id "f1" and the file "a/b.md" inside that folder the key is
  // "filesystem:f1:a/b.md". Using the id and not the folder's own path keeps that path out of the
  // key. A path outside the given folders has no key.
  return DocumentKey{"filesystem:" + folder->id + ":" + relative, folder->id};
}

}  // namespace mendrel::workspace
