/*
 * Makes an EPUB 3 book from a styled HTML page by running pandoc twice: once inside
 * confine_pandoc_input, to read the page into JSON with its media judged, and once to write the
 * book from that JSON. Before that, the style blocks are cut out of the page, their var()
 * references are replaced by plain values, and the fixed reader styles are appended to form one
 * CSS file. The order matters: resolving needs the collected :root blocks, and the reader styles
 * must come last. A step that fails ends the export with its error.
 */
#include "export/epub_from_html.h"

#include <utility>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "export/export_media.h"
#include "export/pandoc.h"
#include "export/working_files.h"
#include "workspace/disk_entries.h"

namespace mendrel::exporting {
namespace {

using text::trim_whitespace;

// Must hold plain values and no var(), because it is appended after the page's properties have
// been resolved. Standing last, these rules win over page rules of equal specificity.
constexpr std::string_view kReaderStyles = R"(body {
  margin: 0;
  padding: 1.5em;
  background: #ffffff;
  color: #1f2937;
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif;
  font-size: 1em;
  line-height: 1.75;
}

main,
.markdown-export-body,
.mendrel-editor,
.ProseMirror,
.markdown-export-content {
  display: block;
  max-width: 100%;
}

h1,
h2,
h3,
h4,
h5,
h6 {
  color: #111827;
  font-weight: 700;
  line-height: 1.3;
  margin: 1.4em 0 0.55em;
}

h1 {
  font-size: 1.85em;
}

h2 {
  font-size: 1.55em;
}

h3 {
  font-size: 1.3em;
}

h4 {
  font-size: 1.15em;
}

h5,
h6 {
  font-size: 1em;
}

p,
ul,
ol,
blockquote,
pre,
table,
figure {
  margin: 0 0 1em;
}

a {
  color: #276ef1;
  text-decoration: underline;
}

mark,
.mark {
  background: #fff59d;
  color: inherit;
  padding: 0 0.12em;
}

strong {
  font-weight: 700;
}

em {
  font-style: italic;
}

del {
  text-decoration: line-through;
}

sup {
  vertical-align: super;
  font-size: 0.75em;
}

sub {
  vertical-align: sub;
  font-size: 0.75em;
}

blockquote {
  border-left: 4px solid #d1d5db;
  color: #4b5563;
  padding: 0.1em 0 0.1em 1em;
}

hr {
  border: 0;
  border-top: 1px solid #d1d5db;
  margin: 1.6em 0;
}

table {
  border-collapse: collapse;
  width: 100%;
}

th,
td {
  border: 1px solid #d1d5db;
  padding: 0.5em 0.65em;
  vertical-align: top;
}

th {
  background: #f3f4f6;
  font-weight: 700;
}

tr:nth-child(even) td {
  background: #f9fafb;
}

pre {
  background: #f6f8fa;
  border: 1px solid #e5e7eb;
  border-radius: 6px;
  overflow-x: auto;
  padding: 0.9em;
  white-space: pre-wrap;
}

code {
  background: #f6f8fa;
  border-radius: 4px;
  font-family: Consolas, "SFMono-Regular", Menlo, monospace;
  font-size: 0.92em;
  padding: 0.1em 0.25em;
}

pre code {
  background: transparent;
  border-radius: 0;
  padding: 0;
}

img,
svg {
  height: auto;
  max-width: 100%;
}

figure {
  text-align: center;
}

figcaption,
caption {
  color: #6b7280;
  font-size: 0.9em;
  margin-top: 0.35em;
}

.markdown-export-details,
.markdown-export-media-fallback {
  background: #f9fafb;
  border: 1px solid #d1d5db;
  border-radius: 8px;
  display: block;
  margin: 1em 0;
  padding: 0.85em 1em;
}

.markdown-export-details-summary,
.markdown-export-media-fallback-title {
  display: block;
  font-weight: 700;
  margin-bottom: 0.35em;
}

.markdown-export-media-fallback-detail {
  color: #6b7280;
  display: block;
  font-family: Consolas, "SFMono-Regular", Menlo, monospace;
  font-size: 0.85em;
  overflow-wrap: anywhere;
}

.katex-display,
.tiptap-mathematics-render {
  margin: 1em 0;
  overflow-x: auto;
  text-align: center;
})";

// The custom properties declared in `:root` blocks, in order, duplicates kept.
std::vector<std::pair<std::string, std::string>> root_custom_properties(std::string_view css) {
  std::vector<std::pair<std::string, std::string>> properties;
  for (std::size_t at = 0;;) {
    const auto root = css.find(":root", at);
    if (root == std::string_view::npos) break;
    // A block runs from the next opening brace to the first closing brace after it. If either is
    // missing the search stops, and the properties found so far are returned.
    const auto open = css.find('{', root);
    if (open == std::string_view::npos) break;
    const auto close = css.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view body = css.substr(open + 1, close - open - 1);
    // The text "--a: 1; --b: 2" gives both pairs: when no semicolon is left, end becomes
    // body.size(), and start then moves one past it, which ends the loop.
    for (std::size_t start = 0; start <= body.size();) {
      auto end = body.find(';', start);
      if (end == std::string_view::npos) end = body.size();
      const std::string_view declaration = body.substr(start, end - start);
      // Splits at the first colon, so further colons stay in the value. Ordinary properties such
      // as color, and custom ones with an empty value, are passed over.
      if (const auto colon = declaration.find(':'); colon != std::string_view::npos) {
        std::string name = trim_whitespace(declaration.substr(0, colon));
        std::string value = trim_whitespace(declaration.substr(colon + 1));
        if (name.starts_with("--") && !value.empty()) {
          properties.emplace_back(std::move(name), std::move(value));
        }
      }
      start = end + 1;
    }
    at = close + 1;
  }
  return properties;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t at = 0;
  // The search runs over the unchanged source while the output grows separately, so an inserted
  // value is not scanned again and one that contains its own var() cannot loop forever. An empty
  // from would not advance; the caller's text begins with "var(".
  for (auto found = text.find(from); found != std::string::npos; found = text.find(from, at)) {
    result.append(text, at, found - at);
    result.append(to);
    at = found + from.size();
  }
  result.append(text, at);
  text = std::move(result);
}

}  // namespace

SeparatedStyles extract_style_blocks(std::string_view html) {
  SeparatedStyles separated;
  std::size_t at = 0;
  for (;;) {
    // For a page "a", a style block holding "x", then "b": open is 1, tag_end 7 and close 9, so
    // "a" is copied, "x" and a line feed go to the stylesheet, and the next search starts at 17,
    // on "b".
    const auto open = html.find("<style", at);
    if (open == std::string_view::npos) break;
    const auto tag_end = html.find('>', open);
    if (tag_end == std::string_view::npos) break;
    const auto close = html.find("</style>", tag_end + 1);
    if (close == std::string_view::npos) break;
    separated.html.append(html.substr(at, open - at));
    separated.stylesheet += trim_whitespace(html.substr(tag_end + 1, close - tag_end - 1));
    separated.stylesheet += '\n';
    at = close + std::string_view("</style>").size();
  }
  // Copies what follows the last complete block. A style block without its end tag is part of this
  // and stays in the page.
  separated.html.append(html.substr(at));
  return separated;
}

std::string resolve_root_custom_properties(std::string_view stylesheet) {
  std::string resolved(stylesheet);
  // The first declaration of a name wins because its pass leaves no var() of that name for a
  // duplicate to replace. A value that itself names a property declared later is resolved too, by
  // that property's own pass.
  for (const auto& [name, value] : root_custom_properties(stylesheet)) {
    replace_all(resolved, "var(" + name + ")", value);
  }
  return resolved;
}

std::string epub_stylesheet(std::string_view resolved) {
  std::string css(resolved);
  // With the line feed that opens the next literal, this leaves a blank line before the marker
  // comment whether or not the page's CSS ended in a line feed.
  if (!css.ends_with('\n')) css += '\n';
  css += "\n/* Mendrel EPUB reader compatibility styles */\n";
  css += kReaderStyles;
  css += '\n';
  return css;
}

Result<std::vector<std::string>> export_epub_from_html(std::string_view html,
                                                       const std::filesystem::path& target,
                                                       const std::optional<std::string>& title) {
  // The folder and the loose files of confine_pandoc_input are all created through this one
  // object, so it has to live until pandoc has written the book.
  ExportWorkingFiles files;
  auto folder = files.create_folder();
  if (!folder) return fail(folder.error());
  auto separated = extract_style_blocks(html);
  const auto page = *folder / "document.html";
  const auto stylesheet = *folder / "mendrel-export.css";
  if (auto written = workspace::write_owner_only_file(page, separated.html, false); !written) {
    return fail(written.error());
  }
  const std::string css = epub_stylesheet(resolve_root_custom_properties(separated.stylesheet));
  if (auto written = workspace::write_owner_only_file(stylesheet, css, false); !written) {
    return fail(written.error());
  }
  const std::string pandoc = find_pandoc();
  // The empty scope allows no folder, so local paths are refused, while data URLs pass and web
  // images are fetched.
  const PandocFailureWording wording{"Pandoc EPUB export failed. ", "Command"};
  // The page sends its media inlined: no file of any folder belongs in the book.
  auto confined = confine_pandoc_input(
      pandoc, {page, "html", *folder, wording, RawHtmlMedia::marked_external}, {}, files);
  if (!confined) return fail(confined.error());

  // Pandoc reads the confined JSON here and not the page, since only the JSON has its image
  // references judged. The styles cut from the page come back through --css.
  std::vector<std::string> arguments = {path_to_string(confined->input),
                                        "--from",
                                        "json",
                                        "--to",
                                        "epub3",
                                        "--standalone",
                                        "--css",
                                        path_to_string(stylesheet),
                                        "--output",
                                        path_to_string(target)};
  // A missing title and a blank one are treated alike: no metadata argument is added. Otherwise
  // the title travels in one argument, so its spaces need no quoting.
  const std::string trimmed_title = trim_whitespace(title.value_or(std::string()));
  if (!trimmed_title.empty()) {
    arguments.insert(arguments.end(), {"--metadata", "title=" + trimmed_title});
  }
  if (auto run = run_pandoc(pandoc, arguments, *folder, wording); !run) return fail(run.error());
  // The list is a member of a local result and would be copied without the explicit move.
  return std::move(confined->left_out);
}

}  // namespace mendrel::exporting
