/*
 * Runs one export request from validation to answer. The format is checked first, then the path is
 * turned into a target in an existing canonical folder, and only then does produce pick a producer
 * by format and by which content the request carries. Each producer reports either an error or a
 * list of media it left out, and that list ends up in the JSON answer.
 */
#include "export/export_markdown.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/paths.h"
#include "base/text.h"
#include "export/browser_pdf.h"
#include "export/epub_from_html.h"
#include "export/image_data.h"
#include "export/pandoc_export.h"
#include "workspace/disk_entries.h"

namespace mendrel::exporting {
namespace {

using text::trim_whitespace;

// Compared exactly, so "PDF" is refused. Formats that no branch of produce takes, such as "docx",
// go to pandoc.
constexpr std::array<std::string_view, 6> kFormats = {"pdf",  "image", "latex",
                                                      "docx", "epub",  "html"};

// The target in its canonical folder, or why the page's path cannot be one.
Result<std::filesystem::path> export_target(std::string_view file_path) {
  std::string text = trim_whitespace(file_path);
  if (text.empty()) return fail("Export path is required.");
  // "a/b.pdf/" names b.pdf, as a path's components do.
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  const std::filesystem::path path(text);
  std::error_code error;
  // The error-code overload returns false for a path that does not exist yet, so a new file passes
  // this test.
  if (std::filesystem::is_directory(path, error)) return fail("Export path must be a file.");
  if (!path.has_relative_path()) return fail("Export path must include a parent directory.");
  const auto parent = path.parent_path();
  // A bare "b.pdf" has an empty parent and is refused here; it is not resolved against the current
  // directory.
  if (parent.empty() || !std::filesystem::is_directory(parent, error)) {
    return fail("Export folder does not exist.");
  }
  // Only the parent is canonicalized, because the file itself need not exist yet.
  auto folder = canonicalize_path(parent);
  if (!folder) return fail(folder.error());
  const auto name = path.filename();
  if (name.empty() || name == "..") return fail("Export path must include a file name.");
  return *folder / name;
}

// HTML made of whitespace alone counts as absent, which sends a "pdf" or "epub" request on to
// pandoc.
bool has_content(const std::optional<std::string>& html) {
  return html && !trim_whitespace(*html).empty();
}

// Nothing, or the references to media the file was made without.
Result<std::vector<std::string>> produce(const AppState& state,
                                         const MarkdownExportRequest& request,
                                         std::string_view format,
                                         const std::filesystem::path& target) {
  // Adapts producers that return only a status: success becomes an empty list of left-out media.
  const auto written = [](Status status) -> Result<std::vector<std::string>> {
    if (!status) return fail(status.error());
    return std::vector<std::string>();
  };
  if (format == "pdf" && has_content(request.html)) {
    return written(export_pdf_with_browser(*request.html, target));
  }
  if (format == "epub" && has_content(request.html)) {
    return export_epub_from_html(*request.html, target, request.title);
  }
  // Only missing HTML is an error here. An empty string is written as an empty file, unlike the
  // has_content test above.
  if (format == "html") {
    if (!request.html) return fail("HTML export content is required.");
    return written(workspace::write_file_atomically(target, *request.html));
  }
  if (format == "image") {
    if (!request.image_data_url) return fail("Image export content is required.");
    auto png = export_png_image(*request.image_data_url);
    if (!png) return fail(png.error());
    return written(workspace::write_file_atomically(target, *png));
  }
  return export_markdown_with_pandoc(
      state, {request.markdown, target, std::string(format), request.title, request.document_path,
              request.generated_assets.value_or(std::vector<MarkdownExportAsset>())});
}

}  // namespace

Result<json::Json> workspace_export_markdown(const AppState& state,
                                             const MarkdownExportRequest& request) {
  const std::string format = trim_whitespace(request.format);
  if (std::ranges::find(kFormats, format) == kFormats.end()) {
    return fail("Unsupported export format.");
  }
  auto target = export_target(request.file_path);
  if (!target) return fail(target.error());
  auto left_out = produce(state, request, format, *target);
  if (!left_out) return fail(left_out.error());
  json::Json answer{{"filePath", path_to_string(*target)}, {"format", format}};
  if (!left_out->empty()) answer["mediaLeftOut"] = *left_out;
  return answer;
}

}  // namespace mendrel::exporting
