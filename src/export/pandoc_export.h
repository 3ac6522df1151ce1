// Word, LaTeX, EPUB and PDF from the request's Markdown through pandoc: the working
// files pandoc needs (the Markdown, an image-caption filter, the document's media
// where they are not already beside it), pandoc's command line and the PDF engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "export/generated_assets.h"

namespace mendrel::exporting {

// The reader and the extensions asked of it.
inline constexpr std::string_view kMarkdownReader =
    "markdown+pipe_tables+raw_html+raw_tex+tex_math_dollars+tex_math_single_backslash+"
    "fenced_code_blocks+fenced_code_attributes+strikeout+mark+task_lists+footnotes+"
    "definition_lists+superscript+subscript+yaml_metadata_block+auto_identifiers+"
    "header_attributes+link_attributes+table_captions+multiline_tables+grid_tables+"
    "simple_tables";

// Empties every image's description and title and every figure's caption, so no
// alternative text turns up as a visible caption.
inline constexpr std::string_view kCaptionFilter =
    "\n"
    "function Image(image)\n"
    "  image.caption = {}\n"
    "  image.title = ''\n"
    "  return image\n"
    "end\n"
    "\n"
    "function Figure(figure)\n"
    "  figure.caption = pandoc.Caption({})\n"
    "  return figure\n"
    "end\n";

struct PandocExportRequest {
  std::string markdown;
  std::filesystem::path target;  // validated, in its canonical folder
  std::string format;            // "pdf", "docx", "epub" or "latex"
  std::optional<std::string> title;
  std::optional<std::string> document_path;
  std::vector<MarkdownExportAsset> generated_assets;
};

// The references to media that were left out of the file, as the document wrote them.
Result<std::vector<std::string>> export_markdown_with_pandoc(const AppState& state,
                                                             const PandocExportRequest& request);

// MENDREL_PANDOC_PDF_ENGINE, else MENDREL_PDF_ENGINE (the first set and not empty), else
// the first of typst, tectonic, xelatex, lualatex, pdflatex, weasyprint, wkhtmltopdf that
// answers `--version`.
Result<std::string> resolve_pdf_engine();

// pandoc's arguments, in the order pandoc is given them.
struct PandocCommandLine {
  std::filesystem::path input;
  std::string reader;
  std::filesystem::path target;
  std::vector<std::filesystem::path> resource_folders;
  std::filesystem::path filter;
  std::string format;
  std::string pdf_engine;  // for "pdf"
  std::optional<std::string> title;
};
std::vector<std::string> pandoc_arguments(const PandocCommandLine& line);

// The paths' texts joined with ":", empty ones left out; none when nothing is left.
std::optional<std::string> join_path_list(const std::vector<std::filesystem::path>& paths);

}  // namespace mendrel::exporting
