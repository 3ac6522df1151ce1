#include "workspace/drafts.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/glib_handle.h"
#include "base/sha256.h"

namespace mendrel::workspace {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kDraftExtension = ".json";

fs::path draft_file(const DraftStore& store, std::string_view file_path) {
  return store.folder / (base::sha256_hex(file_path) + std::string(kDraftExtension));
}

// The folder is the user's alone: drafts hold document text.
Status ensure_folder(const DraftStore& store) {
  std::error_code error;
  fs::create_directories(store.folder.parent_path(), error);
  if (error) return fail(error.message());
  if (::mkdir(store.folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(std::strerror(errno));
  return {};
}

std::optional<DocumentDraft> read_draft(const fs::path& file) {
  gchar* bytes = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &bytes, &length, nullptr)) return std::nullopt;
  const base::TextHandle owned(bytes);
  auto draft = json::read_text<DocumentDraft>(std::string_view(bytes, length));
  if (!draft) return std::nullopt;
  return std::move(*draft);
}

// Every file in the store's folder, none when it does not exist yet: the drafts,
// and writes that an ended process left unfinished ("{draft}.json.XXXXXX").
Result<std::vector<fs::path>> stored_files(const DraftStore& store) {
  std::vector<fs::path> files;
  std::error_code error;
  fs::directory_iterator entry(store.folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    files.push_back(entry->path());
  }
  if (error && error != std::errc::no_such_file_or_directory) return fail(error.message());
  return files;
}

}  // namespace

Status keep_draft(const DraftStore& store, const DocumentDraft& draft) {
  if (auto folder = ensure_folder(store); !folder) return folder;
  const std::string text = json::write_compact(Json(draft));
  // Replaced whole by a rename, never torn; not synced to the disk, which would stall
  // typing: the drafts stand in for a page or process that ends, not a power cut.
  GError* error = nullptr;
  if (!g_file_set_contents_full(draft_file(store, draft.file_path).c_str(), text.data(),
                                static_cast<gssize>(text.size()), G_FILE_SET_CONTENTS_CONSISTENT,
                                0600, &error)) {
    return fail(base::ErrorHandle(error)->message);
  }
  return {};
}

Status drop_draft(const DraftStore& store, std::string_view file_path) {
  std::error_code error;
  fs::remove(draft_file(store, file_path), error);
  if (error) return fail(error.message());
  return {};
}

Status clear_drafts(const DraftStore& store) {
  auto files = stored_files(store);
  if (!files) return fail(files.error());
  for (const auto& file : *files) {
    std::error_code error;
    fs::remove(file, error);
    if (error) return fail(error.message());
  }
  return {};
}

Result<std::vector<DocumentDraft>> list_drafts(const DraftStore& store) {
  auto files = stored_files(store);
  if (!files) return fail(files.error());
  std::vector<DocumentDraft> drafts;
  for (const auto& file : *files) {
    if (file.extension().string() != kDraftExtension) continue;
    if (auto draft = read_draft(file)) drafts.push_back(std::move(*draft));
  }
  std::ranges::sort(drafts, {}, &DocumentDraft::file_path);
  return drafts;
}

}  // namespace mendrel::workspace
