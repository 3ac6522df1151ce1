// EPUB 3 from the page's styled HTML through pandoc: the style blocks move into a
// stylesheet of their own, with the page's root custom properties resolved (readers
// know no var()), followed by a fixed set of reader styles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mendrel::exporting {

// The references to media that were left out of the book, as the page wrote them.
Result<std::vector<std::string>> export_epub_from_html(std::string_view html,
                                                       const std::filesystem::path& target,
                                                       const std::optional<std::string>& title);

struct SeparatedStyles {
  std::string html;        // without its style blocks
  std::string stylesheet;  // each block's trimmed text and a line feed, in order
};
SeparatedStyles extract_style_blocks(std::string_view html);

// Every exact "var(--name)" replaced by the value of the first `:root` declaration of
// that name; the `:root` blocks stay.
std::string resolve_root_custom_properties(std::string_view stylesheet);

// "mendrel-export.css": the resolved stylesheet, then the reader styles.
std::string epub_stylesheet(std::string_view resolved);

}  // namespace mendrel::exporting
