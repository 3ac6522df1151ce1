// The export command: checks the format and the target, then writes the file itself
// ("html", "image") or hands the request to the producer of its format.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"
#include "database/database.h"
#include "export/generated_assets.h"

namespace mendrel::exporting {

struct MarkdownExportRequest {
  std::optional<std::string> document_path;
  std::string file_path;
  std::string format;
  std::optional<std::vector<MarkdownExportAsset>> generated_assets;
  std::optional<std::string> html;
  std::optional<std::string> image_data_url;
  std::string markdown;
  std::optional<std::string> title;

  static constexpr auto json_fields() {
    using R = MarkdownExportRequest;
    return json::record(
        "MarkdownExportRequest", json::optional("documentPath", &R::document_path),
        json::required("filePath", &R::file_path), json::required("format", &R::format),
        json::optional("generatedAssets", &R::generated_assets), json::optional("html", &R::html),
        json::optional("imageDataUrl", &R::image_data_url),
        json::required("markdown", &R::markdown), json::optional("title", &R::title));
  }
};

// {filePath: the written file in its canonical folder, format}, and mediaLeftOut: the
// references to media the file was made without, when there are any.
Result<json::Json> workspace_export_markdown(const AppState& state,
                                             const MarkdownExportRequest& request);

}  // namespace mendrel::exporting
