/*
 * Media arrive as a page's JSON payload or as a local path, and both ways meet in store, which
 * picks disk or database by the document's path. For a page, read_page_value fills the
 * AssetPayload that save_asset then stores; import_asset_from_path reads the file itself. Both
 * destinations refer to a medium as "./", the document's stem, ".assets/" and the file name, the
 * relative form in which the resolving code looks it up. The answer is a record built from what
 * was just stored, without reading it back.
 */
#include "workspace/media_storage.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "base/paths.h"
#include "base/text.h"
#include "base/url.h"
#include "base/uuid.h"
#include "workspace/containment.h"
#include "workspace/database_entries.h"
#include "workspace/media_resolution.h"
#include "workspace/media_sources.h"
#include "workspace/media_types.h"
#include "workspace/names.h"

namespace mendrel::workspace {
namespace {

using nlohmann::json;

// The slash is part of each prefix, so a type counts only when its whole top-level part matches.
// The comparison is case-sensitive.
bool is_media_type(std::string_view mime_type) {
  return mime_type.starts_with("image/") || mime_type.starts_with("audio/") ||
         mime_type.starts_with("video/");
}

// Expects an object whose "data" is an array of integers from 0 to 255, one for each byte. One bad
// element refuses the whole payload; an empty array is valid and gives no bytes.
Result<std::string> payload_bytes(const json& payload) {
  const std::string invalid = "Invalid asset payload.";
  if (!payload.is_object() || !payload.contains("data") || !payload["data"].is_array()) {
    return fail(invalid);
  }
  std::string bytes;
  bytes.reserve(payload["data"].size());
  for (const auto& value : payload["data"]) {
    if (!value.is_number_integer()) return fail(invalid);
    auto number = value.get<std::int64_t>();
    // The JSON library holds large positive numbers as unsigned, and these can turn negative when
    // read as int64. 18446744073709551615 would read as -1, so unsigned values are compared as
    // uint64 and signed ones are tested at both ends. A value such as 3.0 is a float and was
    // refused above.
    if (value.is_number_unsigned() ? value.get<std::uint64_t>() > 255
                                   : number < 0 || number > 255) {
      return fail(invalid);
    }
    bytes.push_back(static_cast<char>(number));
  }
  return bytes;
}

// Trims white space, then every surrounding double quote, then every surrounding
// single quote, then white space again.
std::string clean_source_path(const std::string& text) {
  // Text that is empty or made of quotes alone has no first other character and becomes empty.
  // After that test the search from the end must succeed too, so the length cannot underflow.
  auto strip = [](std::string value, char quote) {
    auto first = value.find_first_not_of(quote);
    if (first == std::string::npos) return std::string();
    return value.substr(first, value.find_last_not_of(quote) - first + 1);
  };
  // The order matters: white space outside the quotes would hide them from strip, and double
  // quotes go before single ones. "'a.png'" inside double quotes comes out bare, whereas double
  // quotes inside single ones stay.
  return text::trim_whitespace(strip(strip(text::trim_whitespace(text), '"'), '\''));
}

// A file URL's local path. Only local files are read: a URL naming another host
// would reach out to a network share.
Result<std::string> local_path_of_file_url(const std::string& text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return fail(parsed.error());
  auto path = url::file_url_to_path(*parsed);
  if (!path) return fail("Invalid local file URL.");
  return *path;
}

// The name is resolved against folder_fd, so the file lands in the folder that was opened and
// checked, wherever its path leads by now. The mode 0666 is narrowed by the process's umask.
Status write_new_file(int folder_fd, const std::string& name, const std::string& bytes) {
  // Created exclusively and never through a link: a name that appeared in the
  // meantime is reported, not overwritten.
  int fd =
      ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(io_error_text(errno));
  std::size_t done = 0;
  // write may take fewer bytes than offered, so done moves on by what was accepted. An interrupted
  // call is repeated from the same place, and empty content skips the loop and leaves an empty
  // file.
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      // The error text is taken before close and unlinkat, since either of them can overwrite
      // errno.
      std::string text = io_error_text(errno);
      ::close(fd);
      ::unlinkat(folder_fd, name.c_str(), 0);  // no half-written medium is left behind
      return fail(text);
    }
    done += static_cast<std::size_t>(written);
  }
  // Some file systems report a failed write only at close, so this counts as a failed save and the
  // name is removed. The close is not repeated, because Linux has released the descriptor even
  // when it reports an error.
  if (::close(fd) != 0) {
    std::string text = io_error_text(errno);
    ::unlinkat(folder_fd, name.c_str(), 0);
    return fail(text);
  }
  return {};
}

// The error_code overload keeps a failed lookup from throwing; the answer is then false, and the
// caller reports that the path is not a file.
bool is_regular_file_path(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path, ignored);
}

Result<AssetRecord> store(const AppState& state, const std::string& document_path,
                          const std::string& mime_type, const std::string& file_name,
                          const std::string& bytes) {
  if (is_database_path(document_path)) {
    return save_database_asset(state, document_path, mime_type, file_name, bytes);
  }
  return save_disk_asset(state, document_path, mime_type, file_name, bytes);
}

}  // namespace

// Succeeds with the bytes alone: a missing or non-string fileName or mimeType leaves that field of
// out as it was. If the bytes are invalid, out is not touched.
Status read_page_value(const json& payload, AssetPayload& out) {
  auto bytes = payload_bytes(payload);
  if (!bytes) return fail(bytes.error());
  out.bytes = std::move(*bytes);
  // payload_bytes has already proved that the payload is an object, so looking up keys is valid
  // here. Each pair holds a pointer into out, through which the loop writes the field.
  for (auto [key, field] :
       {std::pair{"fileName", &out.file_name}, std::pair{"mimeType", &out.mime_type}}) {
    const auto found = payload.find(key);
    if (found != payload.end() && found->is_string()) *field = found->get<std::string>();
  }
  return {};
}

Result<AssetRecord> save_asset(const AppState& state, const std::string& document_path,
                               const AssetPayload& payload) {
  // Trimmed before the file name is made, because the name depends on the type and both are
  // stored.
  const std::string mime_type = text::trim_whitespace(payload.mime_type);
  const std::string file_name = stored_asset_file_name(payload.file_name, mime_type);
  return store(state, document_path, mime_type, file_name, payload.bytes);
}

Result<AssetRecord> import_asset_from_path(const AppState& state, const std::string& document_path,
                                           const std::string& source_path) {
  // Cleaned before the empty test, so a path of nothing but quotes and spaces is reported as
  // missing.
  std::string cleaned = clean_source_path(source_path);
  if (cleaned.empty()) return fail("Asset path is required.");
  std::string path = cleaned;
  if (g_ascii_strncasecmp(cleaned.c_str(), "file://", 7) == 0) {
    auto local = local_path_of_file_url(cleaned);
    if (!local) return fail(local.error());
    path = *local;
  }
  auto canonical = canonicalize_path(path);
  if (!canonical) return fail(canonical.error());
  if (!is_regular_file_path(*canonical)) {
    return fail("The selected asset path must point to a file.");
  }
  // Type and name are taken from the canonical path, so a link called "cat.png" that leads to
  // "notes.txt" is judged as "notes.txt".
  std::string mime_type = mime_type_for_path(canonical->native());
  if (!is_media_type(mime_type)) return fail("Only image, audio, and video files can be attached.");
  auto name = validate_entry_name(*canonical);
  if (!name) return fail(name.error());
  // The file to import may lie anywhere on disk, so the predicate accepts every place. For a disk
  // document, containment is tested on where the copy goes, in save_disk_asset.
  auto source = open_file_source(*canonical, [](const auto&) -> Result<bool> { return true; });
  if (!source) return fail(source.error());
  // The whole file is loaded into memory, since both ways of storing take the content as one
  // string.
  auto bytes = base::read_all(**source);
  if (!bytes) return fail(bytes.error());
  return store(state, document_path, mime_type, stored_asset_file_name(*name, mime_type), *bytes);
}

// The document is checked completely before anything is created, so a refused document leaves no
// folder behind. A failure after create_directories can leave an empty assets folder.
Result<AssetRecord> save_disk_asset(const AppState& state, const std::string& document_path,
                                    const std::string& mime_type, const std::string& file_name,
                                    const std::string& bytes) {
  auto document = canonicalize_path(document_path);
  if (!document) return fail(document.error());
  if (!is_markdown_file_name(document->filename().native())) {
    return fail("Assets can only be attached to markdown files.");
  }
  auto inside = is_inside_workspace_folders(state, *document);
  if (!inside) return fail(inside.error());
  if (!*inside) return fail("The selected file is outside the current workspace.");
  if (!document->has_relative_path()) return fail("Invalid document path.");
  const std::filesystem::path folder = document->parent_path();
  // "trip.md" gets the folder "trip.assets" beside it; a name without a stem falls back to
  // "document.assets".
  std::string stem = split_stem_and_extension(document->filename().native()).first;
  if (stem.empty()) stem = "document";
  const std::filesystem::path asset_folder = folder / (stem + ".assets");

  std::error_code created;
  // A folder that already exists is not an error, so later media of the same document share it.
  std::filesystem::create_directories(asset_folder, created);
  if (created) return fail(io_error_text(created));
  // The document's place was checked, but "trip.assets" may itself be a link that leads out of the
  // workspace. The folder is therefore opened and its real path judged before a file is created in
  // it.
  auto folder_handle = open_folder_in_workspace(state, asset_folder);
  if (!folder_handle) return fail(folder_handle.error());
  // The free name is sought in the folder's real path. Another process can still take it before
  // the write; the exclusive creation in write_new_file then fails instead of overwriting.
  auto target = unique_target_path(folder_handle->path / file_name);
  if (!target) return fail(target.error());
  const std::string stored_name = target->filename().native();
  if (auto written = write_new_file(folder_handle->fd.get(), stored_name, bytes); !written) {
    return fail(written.error());
  }
  // Built from the folder as it is named beside the document, not from its real path, so the
  // reference stays relative to the document: "./trip.assets/a.png".
  auto relative = relative_path_in_folder(folder, asset_folder / stored_name);
  if (!relative) return fail(relative.error());
  std::string asset_path = "./" + *relative;
  auto name = validate_entry_name(asset_folder / stored_name);
  if (!name) return fail(name.error());
  return stored_asset_record(asset_path, bytes.size(), *name, mime_type,
                             asset_url(state, path_to_string(*document), asset_path));
}

Result<AssetRecord> save_database_asset(const AppState& state, const std::string& document_path,
                                        const std::string& mime_type, const std::string& file_name,
                                        const std::string& bytes) {
  auto entry = parse_db_entry_path(state, document_path);
  if (!entry) return fail(entry.error());
  // A folder entry has no document text that could refer to a medium, so it is refused before the
  // insert.
  if (entry->entry_type != kFileEntry) {
    return fail("Assets can only be attached to markdown documents.");
  }
  // This already has the form that normalize_relative_asset_path gives, which the exact comparison
  // in read_database_asset relies on.
  std::string asset_path =
      "./" + split_stem_and_extension(entry->name).first + ".assets/" + file_name;
  auto now = now_millis();
  if (!now) return fail(now.error());
  auto inserted = with_connection(state, [&](sqlite3* db) -> Status {
    auto statement = db::Statement::prepare(
        db,
        "INSERT INTO virtual_workspace_assets (id, workspace_id, document_entry_id, asset_path, "
        "file_name, mime_type, byte_size, binary_content, status, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?9)");
    if (!statement) return fail(statement.error());
    // byte_size is stored beside the content so that a record can be answered later without
    // opening the blob. One timestamp serves as both created_at and updated_at.
    statement->bind(1, new_uuid())
        .bind(2, entry->workspace_id)
        .bind(3, entry->id)
        .bind(4, asset_path)
        .bind(5, file_name)
        .bind(6, mime_type)
        .bind(7, static_cast<std::int64_t>(bytes.size()))
        .bind(8, db::Blob{bytes})
        .bind(9, *now);
    return statement->run();
  });
  if (!inserted) return fail(inserted.error());
  // The document path is rebuilt from the entry id, as resolve_database_asset does, so saving and
  // resolving give the same URL for the same row.
  return stored_asset_record(asset_path, bytes.size(), file_name, mime_type,
                             asset_url(state, database_entry_path(entry->id), asset_path));
}

}  // namespace mendrel::workspace
