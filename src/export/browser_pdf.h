// PDF printed from the page's styled HTML by a headless Chromium-family browser,
// with a fresh profile of its own in the export's working folder. The browser gets the
// page over a loopback listener of the export's own, sandboxed without scripts and
// allowed to load nothing, so whatever the HTML holds, it reaches neither a file nor
// the network.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mendrel::exporting {

// MENDREL_PDF_BROWSER_PATH, MENDREL_CHROME_PATH, MENDREL_EDGE_PATH (the first that names
// an existing entry or answers `--version`), else chromium, google-chrome or
// microsoft-edge on PATH.
Result<std::string> find_pdf_browser();

Status export_pdf_with_browser(std::string_view html, const std::filesystem::path& target);

// The browser's arguments for one run ("--headless=new", then "--headless").
std::vector<std::string> browser_pdf_arguments(std::string_view headless_switch,
                                               const std::filesystem::path& profile,
                                               const std::filesystem::path& pdf,
                                               const std::string& page_url, bool as_root);

}  // namespace mendrel::exporting
