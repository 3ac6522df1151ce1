// Drafts: the text of documents with unsaved edits, kept on disk while the user
// types, so that neither a crash of the page nor the end of the process loses
// it. A draft lives from the first unsaved edit until the document is saved,
// its edits are discarded, or the user closes without keeping them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace mendrel::workspace {

struct DocumentDraft {
  std::string file_path;  // the tab's path: a stored document's or an untitled one's
  std::string name;
  std::string content;
  // The content hash of the stored version the edits began from; none for an untitled document.
  std::optional<std::string> base_content_hash;

  static constexpr auto json_fields() {
    using R = DocumentDraft;
    return json::record("DocumentDraft", json::required("filePath", &R::file_path),
                        json::required("name", &R::name), json::required("content", &R::content),
                        json::optional("baseContentHash", &R::base_content_hash));
  }
};

// The folder of draft files; one file per document, named by a digest of its path.
struct DraftStore {
  std::filesystem::path folder;
};

Status keep_draft(const DraftStore& store, const DocumentDraft& draft);
Status drop_draft(const DraftStore& store, std::string_view file_path);
Status clear_drafts(const DraftStore& store);
// Every readable draft, ordered by path; unreadable draft files are skipped.
Result<std::vector<DocumentDraft>> list_drafts(const DraftStore& store);

}  // namespace mendrel::workspace
