// Export timings with the machine's own programs: a 1 MB document to Word through
// the export command against the same pandoc run by hand, its rendered HTML to PDF
// against the same chromium run by hand, and the capture of a child's output at
// growing sizes (its cost should grow with the bytes, no faster).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/child_process.h"
#include "bench/best_time.h"
#include "database/database.h"
#include "export/export_markdown.h"
#include "export/pandoc.h"

namespace {

using namespace mendrel;
using bench::best_ms;

constexpr std::string_view kReader =
    "markdown+pipe_tables+raw_html+raw_tex+tex_math_dollars+tex_math_single_backslash+"
    "fenced_code_blocks+fenced_code_attributes+strikeout+mark+task_lists+footnotes+"
    "definition_lists+superscript+subscript+yaml_metadata_block+auto_identifiers+"
    "header_attributes+link_attributes+table_captions+multiline_tables+grid_tables+"
    "simple_tables";

// About 1 MB of sections, paragraphs, lists, tables and code.
std::string one_megabyte_document() {
  std::string text = "# Benchmark\n\n";
  for (int section = 0; text.size() < 1'000'000; ++section) {
    text += "## Section " + std::to_string(section) + "\n\n";
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
      text +=
          "A paragraph with **strong** and *emphasised* words, `inline code`, ~~struck~~ text "
          "and a [link](https://example.com/page) to read as a real document would, line " +
          std::to_string(paragraph) + ".\n\n";
    }
    text += "- first item\n- second item\n  - nested item\n\n";
    text += "| name | value |\n|---|---|\n| alpha | 1 |\n| beta | 2 |\n\n";
    text += "```cpp\nint main() { return " + std::to_string(section) + "; }\n```\n\n";
  }
  return text;
}

void run_or_exit(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void export_or_exit(const AppState& state, const exporting::MarkdownExportRequest& request) {
  auto answer = exporting::workspace_export_markdown(state, request);
  if (answer) return;
  std::fprintf(stderr, "%s export: %s\n", request.format.c_str(), answer.error().c_str());
  std::exit(1);
}

std::string shell_quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace

int main() {
  // Each figure as soon as it is measured, also into a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* base = std::getenv("MENDREL_TEST_TMP");
  const auto root = std::filesystem::path(base ? base : "/var/tmp") / "mendrel-export-bench";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "tmp");
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  auto state = initialize_database(root / "data" / "bench.sqlite").value();
  const auto markdown = one_megabyte_document();
  const auto markdown_file = root / "by-hand.md";
  std::ofstream(markdown_file) << markdown;
  const auto reader = exporting::markdown_reader_for("pandoc", kReader);

  // Both streams at once, as pandoc's warnings arrive beside its output.
  for (int megabytes : {16, 64, 256}) {
    base::ChildCommand command;
    command.program = "sh";
    const std::string size = std::to_string(megabytes / 2) + "M";
    command.arguments = {"-c",
                         "head -c " + size + " /dev/zero; head -c " + size + " /dev/zero >&2"};
    const double capture_ms = best_ms(3, [&] {
      auto run = base::run_child(command);
      if (!run || run->exit_code != 0) std::exit(1);
    });
    std::printf("child output of %3d MB captured: %.0f ms (%.2f ms per MB)\n", megabytes,
                capture_ms, capture_ms / megabytes);
  }

  exporting::MarkdownExportRequest word;
  word.file_path = (root / "command.docx").string();
  word.format = "docx";
  word.markdown = markdown;
  word.title = "Benchmark";
  const double word_ms = best_ms(3, [&] { export_or_exit(state, word); });
  const std::string word_by_hand = "pandoc " + shell_quoted(markdown_file) + " --from " + reader +
                                   " --standalone --to docx --metadata title=Benchmark --output " +
                                   shell_quoted(root / "by-hand.docx");
  const double word_hand_ms = best_ms(3, [&] { run_or_exit(word_by_hand); });
  std::printf("1 MB document to Word: export command %.0f ms, pandoc by hand %.0f ms (%.2f x)\n",
              word_ms, word_hand_ms, word_ms / word_hand_ms);

  // The page sends the rendered document for PDF; pandoc's HTML stands in for it here.
  const auto html_file = root / "by-hand.html";
  run_or_exit("pandoc " + shell_quoted(markdown_file) +
              " --standalone --metadata title=Benchmark " + "--output " + shell_quoted(html_file));
  std::string html;
  {
    std::ifstream file(html_file);
    html.assign(std::istreambuf_iterator<char>(file), {});
  }
  exporting::MarkdownExportRequest pdf = word;
  pdf.file_path = (root / "command.pdf").string();
  pdf.format = "pdf";
  pdf.html = html;
  const std::string pdf_by_hand =
      "chromium --headless=new --disable-gpu --disable-extensions --no-first-run "
      "--no-default-browser-check --run-all-compositor-stages-before-draw "
      "--virtual-time-budget=10000 --allow-file-access-from-files --print-to-pdf-no-header "
      "--no-pdf-header-footer --password-store=basic " +
      std::string(::geteuid() == 0 ? "--no-sandbox " : "") +
      "--user-data-dir=" + shell_quoted(root / "profile") +
      " --print-to-pdf=" + shell_quoted(root / "by-hand.pdf") + " " +
      shell_quoted("file://" + html_file.string()) + " 2>/dev/null";
  const double pdf_hand_ms = best_ms(3, [&] {
    std::filesystem::remove_all(root / "profile");
    run_or_exit(pdf_by_hand);
  });
  std::printf("its HTML to PDF:       chromium by hand %.0f ms\n", pdf_hand_ms);
  // On a busy machine the print can outlast the export's time limit: that is reported, not
  // tried twice more.
  std::string pdf_failure;
  double pdf_ms = best_ms(1, [&] {
    auto answer = exporting::workspace_export_markdown(state, pdf);
    if (!answer) pdf_failure = answer.error();
  });
  if (!pdf_failure.empty()) {
    std::printf("its HTML to PDF:       export command failed after %.0f ms: %s\n", pdf_ms,
                pdf_failure.c_str());
  } else {
    pdf_ms = std::min(pdf_ms, best_ms(2, [&] { export_or_exit(state, pdf); }));
    std::printf("its HTML to PDF:       export command %.0f ms (%.2f x)\n", pdf_ms,
                pdf_ms / pdf_hand_ms);
  }

  std::filesystem::remove_all(root);
}
