/*
 * Reads, saves and creates Markdown documents that live either as files below workspace folders or
 * as entries of a database workspace; is_database_path on the given path picks the route. A disk
 * request is first resolved to a path inside a known workspace folder, a database request to a
 * target in a live workspace, and only then is text read or written. A save compares stored text
 * with the caller's base hash and sets a foreign version aside before writing. Disk replacements
 * share one mutex, while a database save runs in a transaction. Failures travel outward as Result
 * errors, with the first failing step ending the request.
 */
#include "workspace/documents.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "base/paths.h"
#include "base/read_file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/uuid.h"
#include "workspace/disk_entries.h"
#include "workspace/entries.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {

const std::string kNotMarkdownEntry = "The selected database entry is not a markdown file.";
const std::string kOnlyMarkdown = "Only markdown files can be saved.";
const std::string kFileOutside = "The selected file is outside the current workspace.";

// Held from reading a disk document's bytes to replacing them, by the save and by the
// sync pass's takeover of a remote text, so neither replaces what the other just wrote
// without having seen it.
std::mutex& disk_document_writes() {
  // One lock serves all paths, so saves of different files also wait for each other. It is not
  // recursive: code that already holds it must not call save_disk_document or
  // replace_disk_document_if_unchanged, which both take it.
  static std::mutex lock;
  return lock;
}

// Only a regular file is saved over: a FIFO or a device named like a document is refused.
Status require_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(io_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(kNotRegularFile);
  return {};
}

// A file with a Markdown name: a folder named "x.md" is no document.
bool is_markdown_path(const std::filesystem::path& path) {
  // A name that fails validation counts as "not Markdown" here, so the caller answers with its own
  // message and the validation error is dropped.
  auto name = validate_entry_name(path);
  return name && is_markdown_file_name(*name) && !is_directory_path(path);
}

// Whether what storage holds now differs from both the version the tab last read or
// wrote and the text being saved: then another program changed it meanwhile.
bool changed_outside(const std::string& stored, const std::optional<std::string>& base_hash,
                     const std::string& content) {
  // With a base hash of "a", stored "b" and new text "c", this is true, because saving would lose
  // "b". If "b" itself is being saved nothing would be lost, and if "a" is still stored nobody
  // else wrote, so both give false. Hashing comes last, so it is skipped when the texts are equal.
  return base_hash && stored != content && content_hash(stored) != *base_hash;
}

// "notes.md" gives "notes (outside change).md".
std::string outside_change_name(const std::string& name) {
  const auto [stem, extension] = split_stem_and_extension(name);
  return stem + " (outside change)" + extension;
}

// Keeps the file's current bytes beside it under a free name when another program
// changed them since the tab's base version; answers the copy's path, if one was made.
Result<std::optional<std::filesystem::path>> keep_outside_version(
    const std::filesystem::path& file, const std::optional<std::string>& base_hash,
    const std::string& content) {
  // Without a base hash there is nothing to compare with, so the file is not even read and the
  // save goes ahead without a copy.
  if (!base_hash) return std::nullopt;
  auto stored = read_file_bytes(file);
  // An unreadable file stops the save: its contents could be neither compared nor kept, and the
  // next step would replace them.
  if (!stored) return fail(stored.error());
  if (!changed_outside(*stored, base_hash, content)) return std::nullopt;
  auto name = validate_entry_name(file);
  if (!name) return fail(name.error());
  auto target = unique_target_path(file.parent_path() / outside_change_name(*name));
  if (!target) return fail(target.error());
  // The name was free when it was chosen, but another program may take it before this write. The
  // write then fails instead of replacing that entry, and the save ends before it touches the
  // document.
  if (auto written = write_new_file(*target, *stored); !written) {
    return fail(written.error().text);
  }
  return *target;
}

// The record of a disk document inside `folder`.
Result<MarkdownDocument> disk_record(const std::filesystem::path& path, const std::string& content,
                                     const WorkspaceFolderRow& folder) {
  auto name = validate_entry_name(path);
  if (!name) return fail(name.error());
  auto relative = relative_path_in_folder(folder.folder_path, path);
  if (!relative) return fail(relative.error());
  // The hash is computed from the text passed in, not from the file, so the record describes
  // exactly the content the caller read or wrote. The last field stays empty here; a save that
  // kept a copy fills it in.
  return MarkdownDocument{path_to_string(path),  *name,     content,
                          content_hash(content), *relative, folder.id,
                          std::nullopt};
}

// Finds the workspace folder row that a disk path belongs to, which supplies the record's folder
// id and the root for its relative path. The caller passes the message for "in none of them",
// since it may be asking about a file or a folder; a failure to list the folders keeps its own
// error.
Result<WorkspaceFolderRow> containing_folder(const AppState& state,
                                             const std::filesystem::path& path,
                                             const std::string& outside_error) {
  auto folders = list_workspace_folders(state);
  if (!folders) return fail(folders.error());
  auto folder = containing_workspace_folder(*folders, path);
  if (!folder) return fail(outside_error);
  return *folder;
}

// Builds the record from the entry in hand without reading its content again, so a caller that has
// just changed the row must fetch the entry anew first. The workspace id takes the place of a
// folder id, and the display path that of a relative path.
Result<MarkdownDocument> database_record(sqlite3* db, const DatabaseEntry& entry) {
  auto display = database_entry_display_path(db, entry);
  if (!display) return fail(display.error());
  return MarkdownDocument{
      entry.path(), entry.name,         entry.content, content_hash(entry.content),
      *display,     entry.workspace_id, std::nullopt};
}

// The copy's path, name and relative path, for the page to name it.
OutsideChangeCopy outside_copy(const MarkdownDocument& copy) {
  return {copy.path, copy.name, copy.relative_path};
}

// The live Markdown entry a database path names, in a workspace that is still there.
Result<DatabaseEntry> database_document(sqlite3* db, const std::string& path) {
  auto entry = parse_db_entry_path(db, path);
  if (!entry) return fail(entry.error());
  // The type is tested before the workspace is looked up, so a folder entry gets the Markdown
  // message whatever state its workspace is in.
  if (entry->entry_type != kFileEntry) return fail(kNotMarkdownEntry);
  auto live = database_workspace_is_live(db, entry->workspace_id);
  if (!live) return fail(live.error());
  if (!*live) return fail("Database workspace not found.");
  return entry;
}

// Resolves the path once and uses the result for the name test, the folder test and the read, so
// all three concern the same file.
Result<MarkdownDocument> read_disk_document(const AppState& state, const std::string& file_path) {
  auto canonical = canonicalize_path(file_path);
  if (!canonical) return fail(canonical.error());
  const std::string not_allowed = "The selected file is not an allowed markdown file.";
  if (!is_markdown_path(*canonical)) return fail(not_allowed);
  auto inside = is_inside_workspace_folders(state, *canonical);
  if (!inside) return fail(inside.error());
  // A file outside the workspace gets the same message as one with the wrong kind of name, so the
  // answer does not tell the two cases apart.
  if (!*inside) return fail(not_allowed);
  auto folder = containing_folder(state, *canonical, kFileOutside);
  if (!folder) return fail(folder.error());
  // Bytes that are not UTF-8 fail here, so the record's content is valid text.
  auto text = read_text_file(*canonical);
  if (!text) return fail(text.error());
  return disk_record(*canonical, *text, *folder);
}

// Saves over an existing file in a fixed order: check the path, take the lock, keep a foreign
// version, replace the file, build the answer. Each check that can refuse the path comes before
// the first write, so a refused save leaves the folder as it was.
Result<MarkdownDocument> save_disk_document(const AppState& state, const std::string& file_path,
                                            const std::string& content,
                                            const std::optional<std::string>& base_hash) {
  auto canonical = canonicalize_path(file_path);
  if (!canonical) return fail(canonical.error());
  if (!is_markdown_path(*canonical)) return fail(kOnlyMarkdown);
  auto folder = containing_folder(state, *canonical, kFileOutside);
  if (!folder) return fail(folder.error());
  if (auto regular = require_regular_file(*canonical); !regular) return fail(regular.error());
  // Held until the function returns, so the comparison and the replacement form one step. Without
  // it, another save could land between the two and its text would be overwritten without having
  // been compared.
  std::lock_guard writing(disk_document_writes());
  // The copy has to be written before the document is replaced, since afterwards the foreign bytes
  // are gone. If the replacement then fails, the copy stays beside the document.
  auto copy = keep_outside_version(*canonical, base_hash, content);
  if (!copy) return fail(copy.error());
  if (auto written = write_file_atomically(*canonical, content); !written) {
    return fail(written.error());
  }
  auto record = disk_record(*canonical, content, *folder);
  // The outer Result has already been checked; the second star looks at the optional inside it,
  // which is empty when no copy was needed.
  if (!record || !*copy) return record;
  // Only the path, name and relative path of this record are passed on, so empty content is enough
  // and its hash is never used.
  auto copy_record = disk_record(**copy, "", *folder);
  if (!copy_record) return fail(copy_record.error());
  record->outside_change_copy = outside_copy(*copy_record);
  return record;
}

// Finds a name no entry in the target folder has: the wanted one if it is free, else the same with
// a number before the extension. With "notes.md" and "notes 1.md" taken, the answer is "notes
// 2.md". A failed lookup is an error and is not mistaken for a free name.
Result<std::string> free_database_name(const AppState& state, const DatabaseTarget& target,
                                       const std::string& name) {
  auto taken = find_database_entry_by_name(state, target.workspace_id, target.parent_id, name);
  if (!taken) return fail(taken.error());
  if (!*taken) return name;
  const auto [stem, extension] = split_stem_and_extension(name);
  // The search ends after 999 numbered names, so a crowded folder gives an error and not an
  // endless loop of queries.
  for (int n = 1; n <= 999; ++n) {
    const std::string candidate = stem + " " + std::to_string(n) + extension;
    taken = find_database_entry_by_name(state, target.workspace_id, target.parent_id, candidate);
    if (!taken) return fail(taken.error());
    if (!*taken) return candidate;
  }
  return fail("Unable to create a unique database file name.");
}

// Keeps the entry's stored text as a sibling entry when another writer changed it since
// the tab's base version; answers the copy's record, if one was made.
Result<std::optional<OutsideChangeCopy>> keep_outside_database_version(
    const AppState& state, sqlite3* db, const DatabaseEntry& entry,
    const std::optional<std::string>& base_hash, const std::string& content, std::int64_t now) {
  // The entry must be the row as it was before the update, because its content is both what is
  // compared and what is kept.
  if (!changed_outside(entry.content, base_hash, content)) return std::nullopt;
  const DatabaseTarget siblings{entry.workspace_id, entry.parent_id};
  auto name = free_database_name(state, siblings, outside_change_name(entry.name));
  if (!name) return fail(name.error());
  // The copy is an entry of its own with a new id, in the same parent, and holds the stored text;
  // the text being saved goes to the original entry, which keeps its id and path.
  const DatabaseEntry copy{new_uuid(), entry.workspace_id, entry.parent_id, kFileEntry,
                           *name,      entry.content};
  if (auto inserted = insert_database_entry(db, copy, now); !inserted) {
    return fail(inserted.error());
  }
  auto record = database_record(db, copy);
  if (!record) return fail(record.error());
  return outside_copy(*record);
}

Result<MarkdownDocument> save_database_document(const AppState& state, const std::string& file_path,
                                                const std::string& content,
                                                const std::optional<std::string>& base_hash) {
  // The kept copy and the save land together or not at all.
  return in_transaction(state, [&](sqlite3* db) -> Result<MarkdownDocument> {
    // The entry is looked up inside the transaction, so the text compared with the base hash
    // belongs to the same unit of work as the update below.
    auto entry = database_document(db, file_path);
    if (!entry) return fail(entry.error());
    auto now = now_millis();
    if (!now) return fail(now.error());
    auto copy = keep_outside_database_version(state, db, *entry, base_hash, content, *now);
    if (!copy) return fail(copy.error());
    auto statement =
        db::Statement::prepare(db,
                               "UPDATE virtual_workspace_entries SET content = ?1, updated_at = ?2 "
                               "WHERE id = ?3 AND status = 0");
    if (!statement) return fail(statement.error());
    if (auto saved = statement->bind(1, content).bind(2, *now).bind(3, entry->id).run(); !saved) {
      return fail(saved.error());
    }
    // The row is read back after the update, so the answered content and hash come from storage
    // and the hash can serve as the base of the next save.
    auto stored = parse_db_entry_path(db, file_path);
    if (!stored) return fail(stored.error());
    auto record = database_record(db, *stored);
    if (record) record->outside_change_copy = std::move(*copy);
    return record;
  });
}

// The trimmed name with ".md" supplied, refused unless it is a Markdown name.
Result<std::string> markdown_file_name(const std::string& name) {
  auto accepted = normalize_entry_name(name, false);
  if (!accepted) return fail(accepted.error());
  // Only the test uses lower case: an accepted "Notes.MD" passes and is returned with its
  // capitals.
  if (!text::lowercase(*accepted).ends_with(".md")) return fail(kOnlyMarkdown);
  return accepted;
}

// Creates a file and never replaces one, so it needs neither a base hash nor the lock that saves
// take.
Result<MarkdownDocument> save_disk_document_as(const AppState& state,
                                               const std::string& parent_path,
                                               const std::string& name,
                                               const std::string& content) {
  auto folder = check_disk_target_folder(state, parent_path);
  if (!folder) return fail(folder.error());
  auto accepted = markdown_file_name(name);
  if (!accepted) return fail(accepted.error());
  auto target = unique_target_path(*folder / *accepted);
  if (!target) return fail(target.error());
  // Looked up before the write, so a folder that belongs to no workspace is refused while there is
  // still no new file. The record below needs this row for its folder id and relative path.
  auto root = containing_folder(state, *folder, folder_outside_workspace_error());
  if (!root) return fail(root.error());
  // If something has appeared under the chosen name since it was found free, this fails and leaves
  // that entry alone.
  if (auto written = write_new_file(*target, content); !written) {
    return fail(written.error().text);
  }
  return disk_record(*target, content, *root);
}

// Settles the target folder, the accepted name, a free variant of it, the time and the id before
// the insert, so a failure in one of these leaves no entry behind. The name in the answer can
// therefore differ from the requested one.
Result<MarkdownDocument> save_database_document_as(const AppState& state,
                                                   const std::string& parent_path,
                                                   const std::string& name,
                                                   const std::string& content) {
  auto target = resolve_live_database_target(state, parent_path);
  if (!target) return fail(target.error());
  auto accepted = markdown_file_name(name);
  if (!accepted) return fail(accepted.error());
  auto free_name = free_database_name(state, *target, *accepted);
  if (!free_name) return fail(free_name.error());
  auto now = now_millis();
  if (!now) return fail(now.error());
  const std::string id = new_uuid();
  return with_connection(state, [&](sqlite3* db) -> Result<MarkdownDocument> {
    const DatabaseEntry entry{id,         target->workspace_id, target->parent_id,
                              kFileEntry, *free_name,           content};
    if (auto inserted = insert_database_entry(db, entry, *now); !inserted) {
      return fail(inserted.error());
    }
    // The path is derived from the new id, and reading the entry through it makes the answer
    // describe the stored row.
    auto stored = parse_db_entry_path(db, database_entry_path(id));
    if (!stored) return fail(stored.error());
    return database_record(db, *stored);
  });
}

}  // namespace

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  return read_whole_file(path);
}

// Compares and replaces under the lock that saves use. False means the bytes no longer match the
// expected hash and nothing was written; a file that cannot be read is an error instead. The path
// is used as given, with no test of its name or its workspace folder, so the caller must have
// settled those.
Result<bool> replace_disk_document_if_unchanged(const std::filesystem::path& path,
                                                const std::string& expected_hash,
                                                std::string_view content) {
  std::lock_guard writing(disk_document_writes());
  auto stored = read_file_bytes(path);
  if (!stored) return fail(stored.error());
  if (content_hash(*stored) != expected_hash) return false;
  if (auto written = write_file_atomically(path, content); !written) return fail(written.error());
  return true;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_file_bytes(path);
  if (!text) return text;
  // The bytes are checked but not converted, so the hash of the returned text equals the hash of
  // the file's bytes and can be used as a base hash.
  if (!text::is_utf8(*text)) {
    return fail("stream did not contain valid UTF-8");
  }
  return text;
}

// Base hashes held by callers are compared with this function's output. If its form changed,
// unchanged documents would look changed outside, and saving new text over them would produce
// needless copies.
std::string content_hash(std::string_view content) {
  return base::sha256_hex(content);
}

std::string folder_outside_workspace_error() {
  return "The selected folder is outside the current workspace.";
}

Result<MarkdownDocument> read_markdown_document(const AppState& state,
                                                const std::string& file_path) {
  if (!is_database_path(file_path)) return read_disk_document(state, file_path);
  return with_connection(state, [&](sqlite3* db) -> Result<MarkdownDocument> {
    auto entry = database_document(db, file_path);
    if (!entry) return fail(entry.error());
    return database_record(db, *entry);
  });
}

Result<MarkdownDocument> save_markdown_document(const AppState& state, const std::string& file_path,
                                                const std::string& content,
                                                const std::optional<std::string>& base_hash) {
  return is_database_path(file_path) ? save_database_document(state, file_path, content, base_hash)
                                     : save_disk_document(state, file_path, content, base_hash);
}

Result<SavedAsDocument> save_markdown_document_as(const AppState& state,
                                                  const std::string& parent_path,
                                                  const std::string& name,
                                                  const std::string& content) {
  auto file = is_database_path(parent_path)
                  ? save_database_document_as(state, parent_path, name, content)
                  : save_disk_document_as(state, parent_path, name, content);
  if (!file) return fail(file.error());
  // Built after the write so that the tree includes the new document. If building it fails, the
  // error is returned although the document already exists.
  auto snapshot = build_workspace_tree(state);
  if (!snapshot) return fail(snapshot.error());
  // Copied before the record is moved: the braces below are evaluated from left to right, so by
  // then file->path would already have been moved from.
  std::string path = file->path;
  return SavedAsDocument{std::move(*file), std::move(path), std::move(*snapshot)};
}

}  // namespace mendrel::workspace
