// The export command's checks, the files it writes itself, the browser PDF against
// fake browsers and the EPUB stylesheet.
#include <sys/stat.h>

#include <chrono>

#include "export/epub_from_html.h"
#include "export/export_fixture.h"

namespace mendrel::exporting::testing {
namespace {

// Sends export requests through the command fixture, compares the answer or error text, then looks
// at the target folder and the private temporary folder for what was written or left behind. The
// browser cases put shell scripts on a private PATH; a script logs its arguments before it acts,
// so a test can read back how many runs there were and with which options. The log grows from call
// to call, so expected counts include earlier runs unless it is removed. The stylesheet cases need
// no fixture and call the EPUB functions directly.
TEST_F(ExportTest, ChecksTheFormatAndThenTheTarget) {
  const auto folder = out.string();
  std::filesystem::create_directory_symlink(out, root / "link");
  // PDF with an empty path gets the format error, so the format is checked first and its case
  // matters. A path of two spaces counts as no path, and a bare report.html is refused because it
  // names no folder. The target is checked before the content: a missing folder is reported
  // although that request has no html either.
  const struct {
    Json request;
    std::string error;
  } cases[] = {
      {request("PDF", ""), "Unsupported export format."},
      {request("png", (out / "a.png").string()), "Unsupported export format."},
      {request("pdf", "  "), "Export path is required."},
      {request("html", folder), "Export path must be a file."},
      {request("html", "/"), "Export path must be a file."},
      {request("html", "report.html"), "Export folder does not exist."},
      {request("html", (out / "missing" / "a.html").string()), "Export folder does not exist."},
      {request("html", (out / "missing" / "..").string()), "Export folder does not exist."},
      {request("html", (out / "a.html").string()), "HTML export content is required."},
      {request("image", (out / "a.png").string()), "Image export content is required."},
      {{{"request", {{"format", "html"}, {"markdown", ""}}}},
       "invalid args `request` for command `workspace_export_markdown`: missing field `filePath`"},
      {{{"request", {{"format", 5}, {"filePath", "x"}, {"markdown", ""}}}},
       "invalid args `request` for command `workspace_export_markdown`: invalid type: integer "
       "`5`, expected a string"},
      {{{"request",
         {{"format", "docx"},
          {"filePath", "x"},
          {"markdown", ""},
          {"generatedAssets", {{{"relativePath", "a.png"}}}}}}},
       "invalid args `request` for command `workspace_export_markdown`: missing field `dataUrl`"},
      {{{"request", "report"}},
       "invalid args `request` for command `workspace_export_markdown`: invalid type: string "
       "\"report\", expected struct MarkdownExportRequest"},
      {{{"request",
         {{"format", "docx"}, {"filePath", "x"}, {"markdown", ""}, {"generatedAssets", {"a"}}}}},
       "invalid args `request` for command `workspace_export_markdown`: invalid type: string "
       "\"a\", expected struct MarkdownExportAsset"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(error("workspace_export_markdown", row.request), row.error) << row.request.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(out / "missing"));
  EXPECT_EQ(leftovers(), std::vector<std::string>());

  // The format is trimmed; the answer names the target in its canonical folder.
  auto answer = ok("workspace_export_markdown",
                   request(" html\n", (root / "link" / "page.html/").string(), {{"html", ""}}));
  EXPECT_EQ(answer, (Json{{"filePath", (out / "page.html").string()}, {"format", "html"}}));
  // An empty html string is content and gives an empty file, while the request without an html
  // field was refused above.
  EXPECT_EQ(read(out / "page.html"), "");

  // The request may also come as its eight values in order.
  const Json values = {
      nullptr, (out / "values.html").string(), "html", nullptr, "<p>v</p>", nullptr, "", nullptr};
  // By position the second value is the target, the third the format and the fifth the html, so
  // reordering the request's fields breaks callers that send the list form.
  ok("workspace_export_markdown", {{"request", values}});
  EXPECT_EQ(read(out / "values.html"), "<p>v</p>");
}

TEST_F(ExportTest, WritesHtmlAndPngItself) {
  const auto page = out / "page.html";
  write(page.lexically_relative(root).string(), "an older, longer export");
  ::chmod(page.c_str(), 0640);
  ok("workspace_export_markdown", request("html", page.string(), {{"html", "<p>é</p>"}}));
  EXPECT_EQ(read(page), "<p>é</p>");
  struct stat info {};
  ::stat(page.c_str(), &info);
  // The mask drops the file type bits and keeps the permissions. Replacing the target must carry
  // over its 0640; a newly created file would have 0644 under the common umask of 022.
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  const auto png = (out / "doc.png").string();
  // Outer spaces are trimmed, and the image type and the word base64 may be in capitals, but the
  // data: prefix may not. A charset parameter may stand before base64, though a space there is
  // refused. Without a comma there is no data part to decode. In the broken base64 row, symbol 10
  // is the line feed, found after four good characters at offset 4.
  const struct {
    const char* url;
    std::string outcome;  // the bytes written, or the error
    bool written;
  } cases[] = {
      {"data:image/png;base64,iVBORw0KGgo=", "\x89PNG\r\n\x1a\n", true},
      {"  data:IMAGE/PNG;BASE64,AAEC \n", std::string("\x00\x01\x02", 3), true},
      {"data:image/png;charset=utf-8;base64,QUJD", "ABC", true},
      {"DATA:image/png;base64,AAAA", "Invalid image export data.", false},
      {"data:image/png;base64", "Invalid image export data.", false},
      {"data:image/jpeg;base64,AAAA", "Image export must be a PNG data URL.", false},
      {"data:image/png,AAAA", "Image export must be a PNG data URL.", false},
      {"data:image/png; base64,AAAA", "Image export must be a PNG data URL.", false},
      {"data:image/png;base64,AAAA\nAAAA", "Invalid symbol 10, offset 4.", false},
      {"data:image/png;base64,AAA", "Invalid padding", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.url);
    // Each row starts without a target, so a file found after a refusal can come only from that
    // request.
    std::filesystem::remove(png);
    auto body = request("image", png, {{"imageDataUrl", row.url}});
    if (row.written) {
      ok("workspace_export_markdown", body);
      EXPECT_EQ(read(png), row.outcome);
    } else {
      EXPECT_EQ(error("workspace_export_markdown", body), row.outcome);
      EXPECT_FALSE(std::filesystem::exists(png));
    }
  }
  // Nothing is left beside the targets.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

class BrowserPdfTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    use_private_path();
  }

  // A browser that prints "%PDF" to the --print-to-pdf= path when `prints`.
  void fake_browser(const std::string& name, bool prints, const std::string& extra = "") {
    // The version probe is answered and ends the script before the extra commands run, so a probe
    // neither prints nor fails. The extra commands come ahead of the printing; when they exit, no
    // PDF is written. The probe is still logged, because the fixture's recording precedes this
    // body.
    fake_program(name, "[ \"$1\" = --version ] && { echo 'Chromium 1'; exit 0; }\n" + extra +
                           (prints ? "for a in \"$@\"; do case \"$a\" in --print-to-pdf=*) "
                                     "printf '%%PDF' > \"${a#--print-to-pdf=}\";; esac; done\n"
                                   : "") +
                           "exit 0");
  }

  // The html is what sends a pdf request to the browser; with blank or absent html the export goes
  // through pandoc instead.
  Json pdf_request(const std::string& target) {
    return request("pdf", target, {{"html", "<html><body>Hi</body></html>"}});
  }
};

TEST_F(BrowserPdfTest, PrintsThePageOnceWithTheBrowsersArguments) {
  // Reads the page as the browser would, from the address it was given last.
  fake_browser("chromium", true,
               "for a in \"$@\"; do page=\"$a\"; done\n"
               "/usr/bin/curl -s -D \"$RECORD_DIR/page.head\" -o \"$RECORD_DIR/page.html\" "
               "\"$page\"\n");
  const auto target = out / "doc.pdf";
  ok("workspace_export_markdown", pdf_request(target.string()));
  EXPECT_EQ(read(target), "%PDF");
  EXPECT_EQ(read(records / "page.html"), "<html><body>Hi</body></html>");
  // Laid out only: no script, nothing loaded, no refresh followed.
  EXPECT_NE(read(records / "page.head")
                .find("Content-Security-Policy: sandbox; default-src 'none'; img-src data:; "
                      "media-src data:; font-src data:; style-src 'unsafe-inline' data:\r\n"),
            std::string::npos)
      << read(records / "page.head");

  auto runs = runs_of("chromium");
  ASSERT_EQ(runs.size(), 2u);  // the probe, then one print
  const auto& arguments = runs[1].arguments;
  ASSERT_GE(arguments.size(), 3u);
  // The working folder has a name the test cannot know, so it is recovered from the profile
  // option, third from the end. That position also holds as root, where the extra option goes in
  // front of it.
  const std::string work =
      arguments[arguments.size() - 3].substr(std::string("--user-data-dir=").size());
  const auto folder = std::filesystem::path(work).parent_path();
  EXPECT_EQ(folder.parent_path(), temp);
  EXPECT_TRUE(folder.filename().string().starts_with("mendrel-export-"));
  // The comparison is exact in both content and order. The last entry is copied from the run
  // itself because the port and token cannot be predicted; the two checks below cover its start
  // and end.
  std::vector<std::string> expected = {"--headless=new",
                                       "--disable-gpu",
                                       "--disable-extensions",
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--run-all-compositor-stages-before-draw",
                                       "--virtual-time-budget=10000",
                                       "--print-to-pdf-no-header",
                                       "--no-pdf-header-footer",
                                       "--password-store=basic",
                                       "--user-data-dir=" + (folder / "browser-profile").string(),
                                       "--print-to-pdf=" + (folder / "document.pdf").string(),
                                       arguments.back()};
  // The page's address is the export's own loopback listener, under its secret token.
  EXPECT_TRUE(arguments.back().starts_with("http://127.0.0.1:")) << arguments.back();
  EXPECT_TRUE(arguments.back().ends_with("/document.html")) << arguments.back();
  // Only as root does Chromium need its sandbox switched off.
  if (::geteuid() == 0) expected.insert(expected.end() - 3, "--no-sandbox");
  EXPECT_EQ(arguments, expected);
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(BrowserPdfTest, RunsAgainWhenNoPdfAppearsAndNeverTakesAnOlderFile) {
  fake_browser("chromium", false);
  const auto target = out / "doc.pdf";
  write(target.lexically_relative(root).string(), "%PDF from an earlier export");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(error("workspace_export_markdown", pdf_request(target.string())),
            "PDF export failed. Command exited with status exit code: 0.");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The time covers both runs. Although the browser exits at once with status 0, the command goes
  // on waiting for a PDF, about ten seconds in all, before it reports the failure.
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LT(waited, std::chrono::seconds(13));
  auto runs = runs_of("chromium");
  ASSERT_EQ(runs.size(), 3u);  // the probe, then two prints
  EXPECT_EQ(runs[1].arguments[0], "--headless=new");
  EXPECT_EQ(runs[2].arguments[0], "--headless");
  EXPECT_EQ(read(target), "%PDF from an earlier export");
  EXPECT_EQ(leftovers(), std::vector<std::string>());

  // A failing first run is followed at once by the second, whose text is reported.
  std::filesystem::remove(records / "chromium.log");
  // Writing the program again replaces the earlier script. The first print exits with 5 in
  // silence, and the retry, known by its plain --headless, prints the text and exits with 3.
  fake_browser("chromium", false,
               "[ \"$1\" = --headless ] && { echo second >&2; exit 3; }\nexit 5\n");
  EXPECT_EQ(error("workspace_export_markdown", pdf_request(target.string())),
            "PDF export failed. second");
  // The log was removed before, so 3 is again one probe and two prints.
  EXPECT_EQ(runs_of("chromium").size(), 3u);
}

TEST_F(BrowserPdfTest, FindsTheBrowser) {
  fake_browser("google-chrome", true);
  fake_browser("chosen", true);
  write("bin/plain", "not a program");
  const auto target = (out / "doc.pdf").string();
  {
    // Empty and unusable variables are passed over.
    ScopedVariable empty("MENDREL_PDF_BROWSER_PATH", "");
    ScopedVariable missing("MENDREL_CHROME_PATH", (bin / "missing").string());
    ScopedVariable chosen("MENDREL_EDGE_PATH", (bin / "chosen").string());
    ok("workspace_export_markdown", pdf_request(target));
    // A browser set by variable is run once, straight to print; one found on PATH is first probed
    // with --version, which gives the 2 further down.
    EXPECT_EQ(runs_of("chosen").size(), 1u);
    EXPECT_EQ(runs_of("google-chrome").size(), 0u);
  }
  ok("workspace_export_markdown", pdf_request(target));
  EXPECT_EQ(runs_of("google-chrome").size(), 2u);
  {
    // A file that exists is taken even if it has no execute bit, so the export fails here instead
    // of falling back to google-chrome, which is still on PATH.
    ScopedVariable plain("MENDREL_PDF_BROWSER_PATH", (bin / "plain").string());
    EXPECT_EQ(error("workspace_export_markdown", pdf_request(target)),
              "Unable to run browser PDF export: Permission denied (os error 13)");
  }
  // The program named chosen is still in bin, but the search does not look for that name.
  std::filesystem::remove(bin / "google-chrome");
  EXPECT_EQ(error("workspace_export_markdown", pdf_request(target)),
            "PDF export requires Google Chrome, Microsoft Edge, or Chromium for styled HTML "
            "printing. Install a supported browser or set MENDREL_PDF_BROWSER_PATH to the browser "
            "executable.");
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST(EpubStyles, MovesStyleBlocksIntoTheStylesheet) {
  // A block's text is trimmed and ended with a newline, so an empty block still adds one newline.
  // A block without its closing tag and a block with tags in capitals stay in the page.
  const struct {
    const char* html;
    const char* page;
    const char* stylesheet;
  } cases[] = {
      {"<p>x</p>", "<p>x</p>", ""},
      {"<head><style id=\"a\">\n a{color:red} \n</style><style>b{}</style></head><p>x</p>",
       "<head></head><p>x</p>", "a{color:red}\nb{}\n"},
      {"<style></style>x", "x", "\n"},
      {"<style>a{}", "<style>a{}", ""},
      {"<STYLE>a{}</STYLE>", "<STYLE>a{}</STYLE>", ""},
  };
  for (const auto& row : cases) {
    auto separated = extract_style_blocks(row.html);
    EXPECT_EQ(separated.html, row.page) << row.html;
    EXPECT_EQ(separated.stylesheet, row.stylesheet) << row.html;
  }
}

TEST(EpubStyles, ResolvesRootCustomProperties) {
  // The :root declarations stay in the output, and their trimmed values replace plain var(--name)
  // uses. A use with a fallback or inner spaces is kept, and .dark:root does not override. Order
  // counts in the last two rows. With --a first, c gets var(--b), which the later step for --b
  // turns into 2. With --b first, that step is over when --a puts var(--b) into c, so it stays.
  const struct {
    const char* css;
    const char* resolved;
  } cases[] = {
      {":root{--accent: #f00;}\na{color:var(--accent)}", ":root{--accent: #f00;}\na{color:#f00}"},
      {":root{--a:1}\n.dark:root{--a:2}\nb{x:var(--a)}", ":root{--a:1}\n.dark:root{--a:2}\nb{x:1}"},
      {":root{--a:1}b{x:var(--a, 2);y:var( --a )}", ":root{--a:1}b{x:var(--a, 2);y:var( --a )}"},
      {":root{--e: ; color: red; --f}b{x:var(--e);y:var(color)}",
       ":root{--e: ; color: red; --f}b{x:var(--e);y:var(color)}"},
      {":root{--a:var(--b);--b:2}c{x:var(--a)}", ":root{--a:2;--b:2}c{x:2}"},
      {":root{--b:2;--a:var(--b)}c{x:var(--a)}", ":root{--b:2;--a:2}c{x:var(--b)}"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(resolve_root_custom_properties(row.css), row.resolved) << row.css;
  }
  const auto empty = epub_stylesheet("");
  EXPECT_TRUE(empty.starts_with("\n\n/* Mendrel EPUB reader compatibility styles */\nbody {\n"));
  EXPECT_TRUE(empty.ends_with("  text-align: center;\n}\n"));
  // The input's own final newline is not added to the two that separate the parts, so one blank
  // line stands before the reader styles.
  EXPECT_TRUE(epub_stylesheet("a{}\n").starts_with("a{}\n\n/* Mendrel"));
}

}  // namespace
}  // namespace mendrel::exporting::testing
