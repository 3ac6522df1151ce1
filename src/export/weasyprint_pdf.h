// A PDF laid out by an HTML engine lays out whatever the HTML names: raw HTML media,
// stylesheets, backgrounds in style attributes, attachments. Weasyprint is therefore run
// here rather than by pandoc, on the HTML pandoc writes, with a fetcher that hands it only
// data URLs and files inside the allowed places; any other file and every web address
// is refused, so nothing from outside the workspace can reach the PDF.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace mendrel::exporting {

// Whether the PDF engine (a name or a path) is one of pandoc's HTML engines.
bool is_html_pdf_engine(const std::string& engine);
bool is_weasyprint(const std::string& engine);

struct WeasyprintLayout {
  std::filesystem::path html;
  std::filesystem::path target;
  std::filesystem::path base_folder;  // where relative references are resolved
  // Folders and files (canonical) weasyprint may read, after their links are followed.
  std::vector<std::filesystem::path> allowed;
};

// Runs the weasyprint program `engine` (a Python program) on the layout; fails when it is
// no Python program, or its run fails.
Status write_weasyprint_pdf(const std::string& engine, const WeasyprintLayout& layout);

}  // namespace mendrel::exporting
