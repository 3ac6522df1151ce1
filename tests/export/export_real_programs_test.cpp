// Exports through the real pandoc, weasyprint and chromium, read back by other programs.
#include <unistd.h>

#include <sstream>

#include "base/child_process.h"
#include "base/endpoints.h"
#include "export/export_fixture.h"
#include "export/pandoc.h"
#include "export/pandoc_export.h"
#include "support/http_exchange.h"
#include "support/scoped_env.h"
#include "support/stand_in_process.h"

namespace mendrel::exporting::testing {
namespace {

// A 1×1 PNG.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg"
    "==";

std::string output_of(std::vector<std::string> argv) {
  base::ChildCommand command;
  command.program = argv.front();
  command.arguments.assign(argv.begin() + 1, argv.end());
  command.time_limit = std::chrono::seconds(60);
  auto run = base::run_child(command);
  return run ? run->standard_output.bytes + run->standard_error.bytes : "not started";
}

bool installed(const std::string& program) {
  return run_version_probe(program);
}

std::string pixel_bytes() {
  gsize size = 0;
  guchar* pixel = g_base64_decode(kPixel, &size);
  std::string bytes(reinterpret_cast<char*>(pixel), size);
  g_free(pixel);
  return bytes;
}

// Requests the stand-in answered, its count route aside.
int requests_at(const mendrel::testing::StandInProcess& stand_in) {
  auto answer = mendrel::testing::http_exchange(
      static_cast<std::uint16_t>(stand_in.port()),
      "GET /count HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return answer.status == 200 ? std::stoi(answer.body) : -1;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The rows of `pdfimages -list` that are images (not their masks).
int images_listed(const std::string& listing) {
  std::istringstream lines(listing);
  int images = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string page, number, type;
    fields >> page >> number >> type;
    if (type == "image") ++images;
  }
  return images;
}

class RealExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    if (!installed("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  }
};

TEST_F(RealExportTest, WordCarriesTheDocumentsImageAndTheGeneratedOne) {
  add_folders({make_folder("notes")});
  const auto document = write("notes/doc.md", "x");
  gsize size = 0;
  guchar* pixel = g_base64_decode(kPixel, &size);
  write("notes/doc.assets/photo.png", std::string(reinterpret_cast<char*>(pixel), size));
  g_free(pixel);
  const auto target = out / "doc.docx";
  ok("workspace_export_markdown",
     request("docx", target.string(),
             {{"markdown",
               "# Report\n\n![a caption](./doc.assets/photo.png)\n\n![](diagrams/d1.png)\n\n"
               "Some ==marked== text.\n"},
              {"documentPath", document.string()},
              {"title", "Report"},
              {"generatedAssets",
               {{{"dataUrl", std::string("data:image/png;base64,") + kPixel},
                 {"relativePath", "diagrams/d1.png"}}}}}));
  const auto listing = output_of({"unzip", "-l", target.string()});
  EXPECT_NE(listing.find("word/media/"), std::string::npos) << listing;
  std::size_t images = 0;
  for (std::size_t at = listing.find("word/media/"); at != std::string::npos;
       at = listing.find("word/media/", at + 1)) {
    ++images;
  }
  EXPECT_EQ(images, 2u) << listing;
  const auto text = output_of({"pandoc", target.string(), "--to", "plain"});
  EXPECT_NE(text.find("Some ==marked== text."), std::string::npos) << text;
  EXPECT_EQ(text.find("a caption"), std::string::npos) << text;
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

// Each way a document can name a file outside its workspace, a file that is no image, or
// an address of this machine, beside one image inside the workspace.
class OutsideMediaTest : public RealExportTest {
 protected:
  void SetUp() override {
    RealExportTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(stand_in.running());
    const auto outside = make_folder("home");
    write("home/photo.png", pixel_bytes() + marker);
    key = write("home/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----" + marker);
    add_folders({make_folder("notes")});
    document = write("notes/sub/doc.md", "x");
    write("notes/sub/doc.assets/inside.png", pixel_bytes());
    write("notes/sub/keys.txt", marker + " inside, but no image");
    ASSERT_EQ(::symlink((outside / "photo.png").c_str(),
                        (root / "notes/sub/doc.assets/link.png").c_str()),
              0);
    photo = (outside / "photo.png").string();
    references = {
        key.string(),
        "../../home/photo.png",
        "../../../../../../../../.." + photo,
        "file://" + photo,
        "doc.assets/link.png",
        "keys.txt",
        stand_in.url("/private.png"),
    };
    markdown = "---\ncover-image: " + photo + "\n---\n\n# Report\n\n";
    markdown += "![inside](doc.assets/inside.png)\n\n<img src=\"" + photo + "\">\n\n";
    for (const auto& reference : references) markdown += "![k](" + reference + ")\n\n";
  }

  json::Json export_to(const std::string& format, const std::filesystem::path& target,
                       const std::string& text) {
    return ok("workspace_export_markdown",
              request(format, target.string(),
                      {{"markdown", text}, {"documentPath", document.string()}}));
  }

  void expect_named(const json::Json& answer, const std::vector<std::string>& named_ones) {
    const auto named = answer.value("mediaLeftOut", std::vector<std::string>());
    for (const auto& reference : named_ones) {
      EXPECT_NE(std::ranges::find(named, reference), named.end()) << reference;
    }
    // The raw image and the cover, named once though both name the same file.
    EXPECT_EQ(std::ranges::count(named, photo), 1) << answer.dump();
  }

  mendrel::testing::StandInProcess stand_in{"export/media_stand_in.py"};
  const std::string marker = "OUTSIDE-BYTES";
  std::filesystem::path key;
  std::filesystem::path document;
  std::string photo;
  std::vector<std::string> references;
  std::string markdown;
};

// None of their bytes reach a Word file or a book, the stand-in is never asked, the
// references stay as written and are named, and the image inside the workspace is still
// carried.
TEST_F(OutsideMediaTest, WordAndEpubCarryOnlyImagesFromInsideTheWorkspace) {
  for (const std::string format : {"docx", "epub"}) {
    SCOPED_TRACE(format);
    const auto target = out / ("doc." + format);
    const auto answer = export_to(format, target, markdown);
    const auto archive = output_of({"unzip", "-p", target.string()});
    EXPECT_EQ(archive.find(marker), std::string::npos);
    EXPECT_EQ(archive.find("BEGIN OPENSSH"), std::string::npos);
    EXPECT_EQ(archive.find("STAND-IN-BYTES"), std::string::npos);
    const auto listing = output_of({"unzip", "-l", target.string()});
    EXPECT_EQ(count_of(listing, format == "docx" ? "word/media/" : "EPUB/media/"), 1u) << listing;
    // Shown where they stood, as links to what the document wrote.
    const auto text = output_of({"pandoc", target.string(), "--to", "markdown"});
    EXPECT_NE(text.find("(../../home/photo.png)"), std::string::npos) << text;
    expect_named(answer, references);
  }
  EXPECT_EQ(requests_at(stand_in), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>());

  // The same address, allowed as a public one would be, is fetched and carried.
  endpoints::RemoteEndpoints loopback_allowed;
  loopback_allowed.allow_loopback = true;
  endpoints::replace(loopback_allowed);
  const auto target = out / "fetched.docx";
  const auto answer = export_to("docx", target, "![k](" + stand_in.url("/public.png") + ")\n");
  endpoints::replace({});
  EXPECT_FALSE(answer.contains("mediaLeftOut")) << answer.dump();
  EXPECT_EQ(requests_at(stand_in), 1);
  EXPECT_NE(output_of({"unzip", "-p", target.string()}).find("STAND-IN-BYTES"), std::string::npos);
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

// An HTML engine lays out the HTML as written, so raw HTML, style attributes and
// attachments name files too: only the image inside the workspace reaches the PDF,
// nothing is attached, the stand-in is never asked, and the raw media are named.
TEST_F(OutsideMediaTest, PdfThroughAnHtmlEngineLaysOutOnlyMediaFromInsideTheWorkspace) {
  if (!installed("weasyprint") || !installed("pdfimages")) GTEST_SKIP() << "no weasyprint";
  const mendrel::testing::ScopedEnv engine("MENDREL_PANDOC_PDF_ENGINE", "weasyprint");
  const std::string raw_address = stand_in.url("/raw.png");
  const std::string raw =
      markdown + "<img src=\"" + raw_address + "\"> <video poster='" + photo + "'></video>\n\n" +
      "<div style=\"width:9px;height:9px;background:url(file://" + photo +
      ")\"></div>\n\n[styled]{style=\"background:url(" + photo + ")\"}\n\n[attached](" +
      key.string() + "){rel=attachment}\n\n<link rel=\"stylesheet\" href=\"" +
      stand_in.url("/style.css") + "\">\n\nThe end.\n";
  const auto target = out / "doc.pdf";
  const auto answer = export_to("pdf", target, raw);
  EXPECT_NE(output_of({"pdftotext", target.string(), "-"}).find("The end."), std::string::npos);
  const auto images = output_of({"pdfimages", "-list", target.string()});
  EXPECT_EQ(images_listed(images), 1) << images;
  const auto attached = output_of({"pdfdetach", "-list", target.string()});
  EXPECT_NE(attached.find("0 embedded files"), std::string::npos) << attached;
  EXPECT_EQ(requests_at(stand_in), 0);
  auto named = references;
  named.push_back(raw_address);
  expect_named(answer, named);
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(RealExportTest, StoredMediaOfADatabaseDocumentReachTheBook) {
  add_database_workspace("ws", "Notes");
  add_entry("entry", "ws", "", 1, "doc.md");
  execute(std::string("INSERT INTO virtual_workspace_assets (id, workspace_id, document_entry_id, "
                      "asset_path, file_name, mime_type, byte_size, binary_content, status, "
                      "created_at, updated_at) VALUES ('a1', 'ws', 'entry', './doc.assets/p.png', "
                      "'p.png', 'image/png', 1, X'") +
          [] {
            gsize size = 0;
            guchar* pixel = g_base64_decode(kPixel, &size);
            std::string hex;
            for (gsize i = 0; i < size; ++i) {
              char byte[3];
              std::snprintf(byte, sizeof byte, "%02X", pixel[i]);
              hex += byte;
            }
            g_free(pixel);
            return hex;
          }() +
          "', 0, 1, 1)");
  for (const std::string format : {"docx", "epub"}) {
    const auto target = out / ("doc." + format);
    ok("workspace_export_markdown", request(format, target.string(),
                                            {{"markdown", "Text\n\n![](./doc.assets/p.png)\n"},
                                             {"documentPath", "mendrel-db://entry/entry"}}));
    const auto listing = output_of({"unzip", "-l", target.string()});
    EXPECT_NE(listing.find(format == "docx" ? "word/media/" : "EPUB/media/"), std::string::npos)
        << listing;
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(RealExportTest, LatexAndEpubFromHtmlWithResolvedStyles) {
  const auto latex = out / "doc.tex";
  ok("workspace_export_markdown",
     request("latex", latex.string(), {{"markdown", "# Heading\n\n$x^2$ and ~~gone~~\n"}}));
  EXPECT_NE(read(latex).find("\\section{Heading}"), std::string::npos);

  const auto book = out / "book.epub";
  ok("workspace_export_markdown",
     request("epub", book.string(),
             {{"title", " Book "},
              {"html",
               "<!doctype html><html><head><title>t</title><style>:root{--accent: #123456;}\n"
               "h1{color:var(--accent)}</style></head><body><h1>Chapter</h1><p>Body</p>"
               "</body></html>"}}));
  const auto css = output_of({"unzip", "-p", book.string(), "EPUB/styles/stylesheet1.css"});
  EXPECT_NE(css.find("h1{color:#123456}"), std::string::npos) << css;
  EXPECT_NE(css.find("/* Mendrel EPUB reader compatibility styles */"), std::string::npos);
  const auto text = output_of({"pandoc", book.string(), "--to", "plain"});
  EXPECT_NE(text.find("Body"), std::string::npos) << text;
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(RealExportTest, DebiansPandocLeavesOutOnlyTheExtensionsItLacks) {
  const auto reader = markdown_reader_for("pandoc", kMarkdownReader);
  const auto listing = output_of({"pandoc", "--list-extensions=markdown"});
  std::string expected(kMarkdownReader);
  if (listing.find("mark\n") == std::string::npos) {
    expected.replace(expected.find("+mark+"), 6, "+");
  }
  EXPECT_EQ(reader, expected);
}

// Pandoc 3 lists "mark", so the reader string goes through whole and ==text== is marked.
TEST_F(RealExportTest, Pandoc3TakesTheWholeReaderStringAndMarksText) {
  const auto pandoc3 =
      std::filesystem::path(std::getenv("MENDREL_SOURCE_DIR")) / "tests/export/pandoc3";
  if (!std::filesystem::exists(pandoc3 / "node_modules/pandoc-wasm") || !installed("node")) {
    GTEST_SKIP() << "pandoc-wasm is not installed (npm ci in tests/export/pandoc3)";
  }
  EXPECT_NE(output_of({(pandoc3 / "pandoc").string(), "--version"}).find("pandoc 3."),
            std::string::npos);
  // Recorded on the way in, so the arguments the export gave pandoc 3 can be read.
  fake_program("pandoc", "exec '" + (pandoc3 / "pandoc").string() + "' \"$@\"");
  const auto target = out / "marked.docx";
  {
    ScopedVariable first("PATH", bin.string() + ":" + std::getenv("PATH"));
    ok("workspace_export_markdown",
       request("docx", target.string(),
               {{"markdown", "# Report\n\nSome ==marked== text.\n"}, {"title", "Report"}}));
  }
  // Read into JSON with the whole reader string, then written from that.
  const auto runs = work_runs_of("pandoc");
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_GE(runs[0].arguments.size(), 3u);
  EXPECT_EQ(runs[0].arguments[1], "--from");
  EXPECT_EQ(runs[0].arguments[2], kMarkdownReader);

  // Debian's pandoc reads the words back without the marks around them...
  const auto text = output_of({"pandoc", target.string(), "--to", "plain"});
  EXPECT_NE(text.find("Some marked text."), std::string::npos) << text;
  // ...and Word shows the word highlighted.
  const auto body = output_of({"unzip", "-p", target.string(), "word/document.xml"});
  EXPECT_NE(body.find("<w:highlight w:val=\"yellow\" /></w:rPr><w:t xml:space=\"preserve\">"
                      "marked</w:t>"),
            std::string::npos)
      << body;
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(RealExportTest, PdfFromWeasyprintAndFromChromium) {
  if (!installed("weasyprint") || !installed("pdftotext")) GTEST_SKIP() << "no weasyprint";
  const auto engine_pdf = out / "engine.pdf";
  ok("workspace_export_markdown",
     request("pdf", engine_pdf.string(), {{"markdown", "# Engine\n\nPrinted by an engine.\n"}}));
  EXPECT_NE(output_of({"pdftotext", engine_pdf.string(), "-"}).find("Printed by an engine."),
            std::string::npos);

  if (!installed("chromium")) GTEST_SKIP() << "no chromium";
  const auto browser_pdf = out / "browser.pdf";
  ok("workspace_export_markdown",
     request(
         "pdf", browser_pdf.string(),
         {{"html", "<html><body><h1>Browser</h1><p>Printed by the browser.</p></body></html>"}}));
  const auto text = output_of({"pdftotext", browser_pdf.string(), "-"});
  EXPECT_NE(text.find("Printed by the browser."), std::string::npos) << text;
  // No header or footer: neither the date nor the working file's address.
  EXPECT_EQ(text.find("file://"), std::string::npos) << text;
  EXPECT_EQ(text.find("document.html"), std::string::npos) << text;
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

// Whatever HTML reaches the print, the browser runs none of its scripts, reads no file
// and asks no address: not through a frame, an image, a fetch or a refresh.
TEST_F(RealExportTest, ThePrintReadsNoFileAndRunsNoScript) {
  if (!installed("chromium") || !installed("pdftotext")) GTEST_SKIP() << "no chromium";
  mendrel::testing::StandInProcess stand_in("export/media_stand_in.py");
  ASSERT_TRUE(stand_in.running());
  const auto secret = write("home/.ssh/id_ed25519", "HOME-FILE-TEXT");
  const std::string file_url = "file://" + secret.string();
  const struct {
    const char* name;
    std::string html;
  } cases[] = {
      {"frame", "<iframe src=\"" + file_url + "\"></iframe>"},
      {"script",
       "<script>document.body.insertAdjacentHTML('beforeend', '<p>SCRIPT-' + 'RAN</p>');"
       "fetch('" +
           file_url +
           "').then(r => r.text()).then(t => "
           "document.body.insertAdjacentHTML('beforeend', '<p>' + t + '</p>'));</script>"},
      {"image", "<img src=\"" + stand_in.url("/print.png") + "\">"},
      {"refresh", "<meta http-equiv=\"refresh\" content=\"0;url=" + file_url + "\">"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const auto pdf = out / (std::string(each.name) + ".pdf");
    ok("workspace_export_markdown",
       request("pdf", pdf.string(),
               {{"html", "<html><head><title>t</title></head><body><h1>Printed</h1>" + each.html +
                             "</body></html>"}}));
    const auto text = output_of({"pdftotext", pdf.string(), "-"});
    EXPECT_NE(text.find("Printed"), std::string::npos) << text;
    EXPECT_EQ(text.find("HOME-FILE-TEXT"), std::string::npos) << text;
    EXPECT_EQ(text.find("SCRIPT-RAN"), std::string::npos) << text;
  }
  EXPECT_EQ(requests_at(stand_in), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

}  // namespace
}  // namespace mendrel::exporting::testing
