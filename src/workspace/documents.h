// Reading, saving and saving-as Markdown documents, on disk inside a workspace
// folder or as entries of a database workspace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workspace/snapshot.h"

namespace mendrel::workspace {

// Where a save kept the version another program wrote meanwhile.
struct OutsideChangeCopy {
  std::string path;
  std::string name;
  std::string relative_path;

  static constexpr auto json_fields() {
    using R = OutsideChangeCopy;
    return json::record("OutsideChangeCopy", json::required("path", &R::path),
                        json::required("name", &R::name),
                        json::required("relativePath", &R::relative_path));
  }
};

// A document as a tab holds it.
struct MarkdownDocument {
  std::string path;
  std::string name;
  std::string content;
  std::string content_hash;   // content_hash(content)
  std::string relative_path;  // below its workspace folder, or its display path in a database
  std::string workspace_folder_id;
  std::optional<OutsideChangeCopy> outside_change_copy;  // after a save only

  static constexpr auto json_fields() {
    using R = MarkdownDocument;
    return json::record("MarkdownDocument", json::required("path", &R::path),
                        json::required("name", &R::name), json::required("content", &R::content),
                        json::required("contentHash", &R::content_hash),
                        json::required("relativePath", &R::relative_path),
                        json::required("workspaceFolderId", &R::workspace_folder_id),
                        json::optional("outsideChangeCopy", &R::outside_change_copy));
  }
};

// A new document and the tree that shows it.
struct SavedAsDocument {
  MarkdownDocument file;
  std::string path;  // the file's path
  WorkspaceSnapshot snapshot;

  static constexpr auto json_fields() {
    using R = SavedAsDocument;
    return json::record("SavedAsDocument", json::required("file", &R::file),
                        json::required("path", &R::path), json::required("snapshot", &R::snapshot));
  }
};

Result<MarkdownDocument> read_markdown_document(const AppState& state,
                                                const std::string& file_path);

// A disk save replaces the file atomically; the text is written byte for byte.
// `base_hash` is the contentHash of the version the tab last read or wrote: when storage
// holds something else by now, that outside version is first kept as a copy beside the
// document ("notes (outside change).md"), named in the answer's `outside_change_copy`.
Result<MarkdownDocument> save_markdown_document(
    const AppState& state, const std::string& file_path, const std::string& content,
    const std::optional<std::string>& base_hash = std::nullopt);

// The new document under a free name in the folder.
Result<SavedAsDocument> save_markdown_document_as(const AppState& state,
                                                  const std::string& parent_path,
                                                  const std::string& name,
                                                  const std::string& content);

// The whole file's bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// Replaces a disk document's bytes only while their content_hash is still `expected_hash`;
// answers whether it did. Serialised with saves: a save landing meanwhile is either seen
// here (nothing is replaced) or sees this text as an outside change and keeps it.
Result<bool> replace_disk_document_if_unchanged(const std::filesystem::path& path,
                                                const std::string& expected_hash,
                                                std::string_view content);

// The whole file as UTF-8 text; other bytes fail with "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// SHA-256 of the bytes in lower-case hex: the record's contentHash.
std::string content_hash(std::string_view content);

std::string folder_outside_workspace_error();

}  // namespace mendrel::workspace
