// Disk documents in the hosted project: the pull check that takes a remote change
// over (or keeps it beside the document as a conflict copy), and the push of the
// document with the local files it links to. The file on disk stays the working copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "database/database.h"
#include "remote/rest_client.h"
#include "remote/sync_queue.h"

namespace mendrel::remote {

inline constexpr const char* kConflictCopyMessage = "Remote conflict copy created.";

// "{stem}.remote-conflict-{stamp}.{ext}" beside the document, or with "-{n}" after the
// stamp (n from 2) for the n-th copy of that stamp.
std::filesystem::path conflict_copy_path(const std::filesystem::path& document, std::int64_t stamp,
                                         int n = 1);

// Writes the remote text to a new conflict copy; a name already taken is never
// overwritten, the next free one is used.
Result<std::filesystem::path> write_conflict_copy(const std::filesystem::path& document,
                                                  const std::string& text, std::int64_t stamp);

// The local files the Markdown links to that are regular files lying, once resolved,
// inside `workspace_folder`: each as the link joined to the document's folder, once.
struct LinkedFile {
  std::filesystem::path path;      // the link joined to the document's folder
  std::filesystem::path resolved;  // where it leads, read from there
};
std::vector<LinkedFile> collect_linked_files(const std::string& markdown,
                                             const std::filesystem::path& document,
                                             const std::filesystem::path& workspace_folder);

// Takes a remote change over into the unchanged local file, or keeps it as a conflict
// copy. Writes go through `item.updated_at` (see update_sync_item_state).
Status pull_remote_document(const AppState& state, const RemoteSyncContext& context,
                            RemoteSyncItem& item);

// Sends the document (or, once the file is gone, its deletion mark) and its linked
// files, and records the item as synced unless it was queued again meanwhile.
Status push_local_markdown_item(const AppState& state, const RemoteSyncContext& context,
                                RemoteSyncItem& item, bool sync_assets, bool sync_deletes);

}  // namespace mendrel::remote
