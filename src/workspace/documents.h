// Reading, saving and saving-as Markdown documents, on disk inside a workspace
// folder or as entries of a database workspace. A document travels as the record
// {path, name, content, contentHash, relativePath, workspaceFolderId}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workspace/snapshot.h"

namespace mendrel::workspace {

Result<Json> read_markdown_document(const AppState& state, const std::string& file_path);

// A disk save replaces the file atomically; the text is written byte for byte.
// `base_hash` is the contentHash of the version the tab last read or wrote: when storage
// holds something else by now, that outside version is first kept as a copy beside the
// document ("notes (outside change).md"), named in the answer's `outsideChangeCopy`.
Result<Json> save_markdown_document(const AppState& state, const std::string& file_path,
                                    const std::string& content,
                                    const std::optional<std::string>& base_hash = std::nullopt);

// {file, path, snapshot}: the new document under a free name in the folder.
Result<Json> save_markdown_document_as(const AppState& state, const std::string& parent_path,
                                       const std::string& name, const std::string& content);

// The whole file's bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);
// The whole file as UTF-8 text; other bytes fail with "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// SHA-256 of the bytes in lower-case hex: the record's contentHash.
std::string content_hash(std::string_view content);

Json markdown_document_json(const std::filesystem::path& path, const std::string& name,
                            const std::string& content, const std::string& relative_path,
                            const std::string& workspace_folder_id);

std::string folder_outside_workspace_error();

}  // namespace mendrel::workspace
