/*
 * Syncs one queued disk document at a time by comparing three hashes: the one recorded at the last
 * sync (`item.content_hash`), that of the file now, and that of the hosted row. The pull uses them
 * to tell a remote change from a local one. The push reads and hashes the file, sends its row,
 * then its linked files, and records the state last. Both refresh the caller's item after a
 * guarded write, so one item has to be carried from call to call. A failure returns at once and
 * leaves earlier sends and writes in place.
 */
#include "remote/document_push.h"

#include <glib.h>
#include <re2/re2.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/paths.h"
#include "base/read_file.h"
#include "base/sha256.h"
#include "base/text.h"
#include "remote/mirror_rows.h"
#include "workspace/disk_entries.h"
#include "workspace/documents.h"

namespace mendrel::remote {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr const char* kDocumentsTable = "mendrel_remote_documents";

// A name part as text, or `fallback` when empty or not UTF-8.
std::string name_part(const fs::path& part, const char* fallback) {
  // The native form is the raw bytes of the name, which need not be UTF-8, while the JSON rows
  // need valid text.
  const std::string& text = part.native();
  if (text.empty() || !text::is_utf8(text)) {
    return fallback;
  }
  return text;
}

// Whether the document exists: only "no such file" means gone; other failures are errors.
Result<bool> document_exists(const std::string& path) {
  // `stat` follows links, so a link whose target is missing counts as gone.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  // A permission or I/O error must not pass for a missing file: the push would then mark the
  // hosted document as deleted.
  return fail(io_error_text(errno));
}

// The text is sent as a JSON string and compared by hash, so invalid bytes are refused rather than
// replaced.
Result<std::string> read_utf8_file(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error());
  if (!text::is_utf8(*bytes)) {
    return fail("stream did not contain valid UTF-8");
  }
  return bytes;
}

// The recorded remote id wins; before the first push there is none and the item's own id becomes
// the remote one.
std::string remote_id_of(const RemoteSyncItem& item) {
  return item.remote_id ? *item.remote_id : item.id.value_or("");
}

// A guarded state write; the item keeps the time written, or stays as it was when
// the row was queued again meanwhile.
Status record_state(const AppState& state, RemoteSyncItem& item, std::int64_t sync_state,
                    const std::optional<std::string>& hash,
                    const std::optional<std::string>& error = std::nullopt) {
  // `item.updated_at` is the guard: the write takes effect only while the stored row still has
  // that time.
  auto written =
      update_sync_item_state(state, item.source_key, sync_state, hash, error, item.updated_at);
  if (!written) return fail(written.error());
  // The outer value says the statement ran, the inner one that the guard matched. The new time is
  // kept so that the next guarded write of this item matches too.
  if (*written) item.updated_at = **written;
  if (hash) item.content_hash = hash;
  return {};
}

// Sets `remote_id` alone and leaves `updated_at` as it is, so the guard held in the item stays
// good for the later state write.
Status record_remote_id(const AppState& state, const RemoteSyncItem& item,
                        const std::string& remote_id) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement = db::Statement::prepare(
      *connection, "UPDATE remote_sync_items SET remote_id = ?1 WHERE source_key = ?2");
  if (!statement) return fail(statement.error());
  statement->bind(1, remote_id).bind(2, item.source_key);
  return statement->run();
}

// The live workspace folder of the item, resolved; none when it is gone.
Result<std::optional<fs::path>> workspace_folder_of(const AppState& state,
                                                    const std::string& workspace_id) {
  auto connection = thread_connection(state);
  if (!connection) return fail(connection.error());
  auto statement = db::Statement::prepare(
      *connection, "SELECT folder_path FROM workspace_folders WHERE id = ?1 AND status = 0");
  if (!statement) return fail(statement.error());
  statement->bind(1, workspace_id);
  auto row = statement->step();
  if (!row) return fail(row.error());
  // No live row and a folder that cannot be resolved both give an empty optional; only database
  // failures are errors.
  if (!*row) return std::optional<fs::path>();
  auto folder = canonicalize_path(statement->text(0));
  return folder ? std::optional<fs::path>(*folder) : std::nullopt;
}

// One clock reading serves both `deleted_at` and `updated_at`, so the two are equal in the marked
// row.
Status send_deletion_mark(const RemoteSyncContext& context, const RemoteSyncItem& item) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  const std::string remote_id = remote_id_of(item);
  // An update of the existing row: an upsert of these columns alone would be refused
  // for the row's required columns.
  return supabase_rest_update(context, kDocumentsTable, remote_id,
                              Json(RemoteDeletionMark{.deleted_at = *now,
                                                      .id = remote_id,
                                                      .source_key = item.source_key,
                                                      .source_type = 1,
                                                      .status = 1,
                                                      .updated_at = *now}));
}

// Names and ids come from the link path, the bytes from the resolved one, so a link inside the
// workspace keeps its own name in the hosted project.
Status push_linked_file(const RemoteSyncContext& context, const RemoteSyncItem& item,
                        const std::string& remote_id, const LinkedFile& file,
                        const fs::path& document_folder) {
  auto bytes = read_whole_file(file.resolved);
  if (!bytes) return fail(bytes.error());
  auto now = now_millis();
  if (!now) return fail(now.error());
  const std::string path = path_to_string(file.path);
  const std::string file_name = name_part(file.path.filename(), "asset");
  // The hash of the path keeps files of the same name apart: two different `a.png` paths become
  // `{hash1}-a.png` and `{hash2}-a.png` under the workspace.
  const StorageObject object{
      {"filesystem", item.workspace_id.value_or(""), base::sha256_hex(path) + "-" + file_name}};
  auto relative = relative_path_in_folder(document_folder, file.path);
  // The row is filled before the upload because `bytes` is moved into that call; its size and hash
  // have to be taken first.
  RemoteAssetRow row{.asset_path = path,
                     .byte_size = static_cast<std::int64_t>(bytes->size()),
                     .content_hash = base::sha256_hex(*bytes),
                     .created_at = *now,
                     .deleted_at = std::nullopt,
                     .document_id = remote_id,
                     .file_name = file_name,
                     .id = base::sha256_hex(item.source_key + ":" + path),
                     .mime_type = "application/octet-stream",
                     .relative_path = relative ? *relative : file_name,
                     .source_key = "filesystem-asset:" + path,
                     .source_type = 1,
                     .status = 0,
                     .storage_path = object.path(),
                     .sync_version = *now,
                     .updated_at = *now,
                     .workspace_id = item.workspace_id.value_or("")};
  // The object goes up before its row, so a failed upload leaves no new row pointing at a missing
  // object.
  if (auto uploaded =
          supabase_storage_upload(context, object, std::move(*bytes), "application/octet-stream");
      !uploaded) {
    return uploaded;
  }
  return supabase_rest_upsert(context, "mendrel_remote_assets", {Json(std::move(row))});
}

}  // namespace

// For `notes.md`, stamp 1700 and n = 2 this gives `notes.remote-conflict-1700-2.md`; n = 1 leaves
// the `-2` out.
fs::path conflict_copy_path(const fs::path& document, std::int64_t stamp, int n) {
  const fs::path stem = document.stem();
  std::string extension = document.extension().native();
  // The dot is dropped here and put back below, so that a missing extension can fall back to `md`.
  if (!extension.empty()) extension.erase(0, 1);
  std::string name = name_part(stem, "document") + ".remote-conflict-" + std::to_string(stamp);
  if (n > 1) name += "-" + std::to_string(n);
  name += "." + name_part(extension, "md");
  const fs::path folder = document.parent_path();
  return (folder.empty() ? fs::path(".") : folder) / name;
}

// Counts n up from 1 until a name is free. Only EEXIST leads to another try; a full disk or a
// denied folder ends the loop with its error.
Result<fs::path> write_conflict_copy(const fs::path& document, const std::string& text,
                                     std::int64_t stamp) {
  for (int n = 1;; ++n) {
    const fs::path copy = conflict_copy_path(document, stamp, n);
    auto written = workspace::write_new_file(copy, text);
    if (written) return copy;
    if (written.error().code != EEXIST) return fail(std::move(written.error().text));
  }
}

std::vector<LinkedFile> collect_linked_files(const std::string& markdown, const fs::path& document,
                                             const fs::path& workspace_folder) {
  // The bang is optional, so images and plain links both match: `![a](img/a.png)` captures
  // `img/a.png`.
  static const RE2 link(R"(!?\[[^\]]*]\(([^)]+)\))");
  const fs::path folder = document.parent_path();
  std::vector<LinkedFile> files;
  re2::StringPiece input(markdown);
  std::string target;
  while (RE2::FindAndConsume(&input, link, &target)) {
    std::string trimmed = text::trim_whitespace(target);
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    if (trimmed.starts_with("data:") || trimmed.starts_with("http:") ||
        trimmed.starts_with("https:") || trimmed.starts_with("mendrel-asset:")) {
      continue;
    }
    // A query or fragment is no part of the file name: `guide.md#setup` becomes `guide.md`.
    // Without either mark the whole target is kept.
    trimmed = text::trim_whitespace(trimmed.substr(0, trimmed.find_first_of("?#")));
    const fs::path joined = folder / trimmed;
    // Only regular files that really lie in the workspace: no way out through an
    // absolute target, "..", or a link, and never a folder or a device.
    auto resolved = canonicalize_path(joined);
    // With an error code `is_regular_file` answers false on failure instead of throwing.
    std::error_code error;
    if (!resolved || !fs::is_regular_file(*resolved, error) ||
        !relative_path_in_folder(workspace_folder, *resolved)) {
      continue;
    }
    // Duplicates are judged by the resolved path: `a.png` and `./a.png` lead to one entry, which
    // keeps the spelling met first.
    const bool seen = std::any_of(files.begin(), files.end(), [&](const LinkedFile& file) {
      return file.resolved == *resolved;
    });
    if (!seen) files.push_back({joined, *resolved});
  }
  return files;
}

// With A as the last synced text, local A and remote B takes B over, while local C and remote B
// leaves C in place and writes B to a conflict copy.
Status pull_remote_document(const AppState& state, const RemoteSyncContext& context,
                            RemoteSyncItem& item) {
  if (!item.local_path || !item.remote_id) return {};
  auto exists = document_exists(*item.local_path);
  if (!exists) return fail(exists.error());
  // A missing file is left to the push, which handles deletion; the pull does not restore it.
  if (!*exists) return {};
  auto reply = supabase_rest_select(
      context, kDocumentsTable,
      "select=id,name,content,content_hash&id=eq." + form_encode(*item.remote_id) + "&limit=1");
  if (!reply) return fail(reply.error());
  if (!reply->is_array() || reply->empty() || !(*reply)[0].is_object()) return {};
  const Json& remote = (*reply)[0];
  const auto content = remote.find("content");
  const auto hash = remote.find("content_hash");
  // A row without text or hash counts as no remote change, so an empty remote text does not
  // replace the local one.
  if (content == remote.end() || !content->is_string() || content->get<std::string>().empty() ||
      hash == remote.end() || !hash->is_string() || hash->get<std::string>().empty()) {
    return {};
  }
  const std::string remote_text = content->get<std::string>();
  const std::string remote_hash = hash->get<std::string>();
  // The hosted row still has what was last synced; any local edit is for the push to send.
  if (item.content_hash == remote_hash) return {};

  const fs::path path = *item.local_path;
  auto local = read_utf8_file(path);
  if (!local) return fail(local.error());
  const std::string local_hash = base::sha256_hex(*local);
  if (local_hash == remote_hash) return {};
  if (item.content_hash == local_hash) {
    // Unchanged since the last sync: taken over, unless a save lands first.
    auto taken = workspace::replace_disk_document_if_unchanged(path, local_hash, remote_text);
    if (!taken) return fail(taken.error());
    // A false result means the file changed after it was read, and control falls through to the
    // conflict copy.
    if (*taken) return record_state(state, item, kSynced, remote_hash);
  }
  // Changed on both sides, or no record of what was synced: both texts are kept.
  auto now = now_millis();
  // A failed clock reading gives stamp 0 rather than an error, so the remote text is still saved;
  // taken names are stepped over.
  auto copy = write_conflict_copy(path, remote_text, now.value_or(0));
  if (!copy) return fail(copy.error());
  // No hash is passed, so the item keeps the last synced hash and neither text counts as agreed.
  return record_state(state, item, kConflict, std::nullopt, kConflictCopyMessage);
}

Status push_local_markdown_item(const AppState& state, const RemoteSyncContext& context,
                                RemoteSyncItem& item, bool sync_assets, bool sync_deletes) {
  if (!item.local_path || !item.workspace_id) return {};
  const fs::path path = *item.local_path;
  auto exists = document_exists(*item.local_path);
  if (!exists) return fail(exists.error());
  // With `sync_deletes` off the missing file is still recorded as synced, but the hosted row is
  // left untouched.
  if (!*exists) {
    if (sync_deletes) {
      if (auto marked = send_deletion_mark(context, item); !marked) return marked;
    }
    return record_state(state, item, kSynced, std::nullopt);
  }
  auto text = read_utf8_file(path);
  if (!text) return fail(text.error());
  const std::string local_hash = base::sha256_hex(*text);

  // Links are collected before anything is sent, so a failed folder lookup stops the push with the
  // hosted project unchanged.
  std::vector<LinkedFile> linked;
  if (sync_assets && path.has_parent_path()) {
    auto folder = workspace_folder_of(state, *item.workspace_id);
    if (!folder) return fail(folder.error());
    if (*folder) linked = collect_linked_files(*text, path, **folder);
  }

  const std::string remote_id = remote_id_of(item);
  // Stored before the upsert: if the send fails, the next attempt uses the same id instead of
  // making a second row.
  if (auto recorded = record_remote_id(state, item, remote_id); !recorded) return recorded;
  item.remote_id = remote_id;
  auto now = now_millis();
  if (!now) return fail(now.error());
  RemoteDocumentRow row{.content = *text,
                        .content_hash = local_hash,
                        .created_at = *now,
                        .deleted_at = std::nullopt,
                        .entry_type = 1,
                        .id = remote_id,
                        .name = name_part(path.filename(), ""),
                        .parent_id = std::nullopt,
                        .relative_path = item.relative_path,
                        .source_key = item.source_key,
                        .source_type = 1,
                        .status = 0,
                        .sync_version = *now,
                        .updated_at = *now,
                        .workspace_id = *item.workspace_id};
  // The document goes before its assets, whose rows refer to it through `document_id`.
  if (auto sent = supabase_rest_upsert(context, kDocumentsTable, {Json(std::move(row))}); !sent) {
    return sent;
  }
  for (const auto& file : linked) {
    if (auto pushed = push_linked_file(context, item, remote_id, file, path.parent_path());
        !pushed) {
      return pushed;
    }
  }
  // Reached only when the document and its linked files were sent; an earlier failure leaves the
  // old hash in the item. The hash is that of the text sent, not of the file as it may be by now.
  return record_state(state, item, kSynced, local_hash);
}

}  // namespace mendrel::remote
