// The pandoc export and discovery against fake programs on a private PATH.
#include <sys/stat.h>

#include "export/export_fixture.h"
#include "export/pandoc.h"
#include "export/pandoc_export.h"

namespace mendrel::exporting::testing {
namespace {

// Runs exports with a shell script in place of pandoc and checks what the script recorded: its
// arguments, its working folder, the file it read and the filter it was given. The standard script
// answers the probes from EXTENSIONS, returns an empty JSON document when asked to read, and
// writes the word converted when asked to write. A docx export thus passes through two runs joined
// by the JSON file. Other tests swap in scripts that fail, cannot be executed or are absent, and
// compare the error or status wording.
const std::string kInstallHint =
    " Install Pandoc from https://pandoc.org/installing.html and ensure it is available on PATH.";

// A pandoc that lists every extension it is asked for and writes its output file.
const std::string kWorkingPandoc =
    "case \"$1\" in --version) echo 'pandoc 3.1.9'; exit 0;;\n"
    "  --list-extensions=markdown) for e in $(echo \"$EXTENSIONS\" | /usr/bin/tr + ' '); do "
    "echo \"+$e\"; done; exit 0;; esac\n"
    "case \"$(pwd)\" in \"$TMPDIR\"/*) /bin/cp -R . \"$RECORD_DIR/folder\";; esac\n"
    // The reading into JSON: the document it read, and an empty document back.
    "case \"$*\" in *'--to json --output'*) /bin/cp \"$1\" \"$RECORD_DIR/read.input\"\n"
    "  echo '{\"pandoc-api-version\":[1,22,2,1],\"meta\":{},\"blocks\":[]}' > \"$out\"\n"
    "  exit 0;; esac\n"
    "echo converted > \"$out\"";

class PandocExportTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    use_private_path();
    // The first nine characters, the length of markdown+, are cut off, which leaves the extensions
    // joined by plus signs that the script splits. The fake thus supports the whole reader, and
    // nothing is dropped from it.
    extensions.emplace("EXTENSIONS", std::string(kMarkdownReader.substr(9)));
    fake_program("pandoc", kWorkingPandoc);
  }

  std::filesystem::path workspace_document(const std::string& relative = "notes/doc.md") {
    // The folder has to be added to the workspace, as a disk document outside it is refused.
    add_folders({make_folder("notes")});
    return write(relative, "# Doc\n");
  }

  static Json png_asset(const std::string& relative_path) {
    return {{"dataUrl", "data:image/png;base64,iVBORw0KGgo="}, {"relativePath", relative_path}};
  }

  std::optional<ScopedVariable> extensions;
};

TEST_F(PandocExportTest, LaysOutItsInputsAndCommandLineByTheDocumentsKind) {
  const auto document = workspace_document();
  add_database_workspace("ws", "Notes");
  add_entry("entry", "ws", "", 1, "doc.md");
  // The two assets differ in status. The one with status 0 is laid out for pandoc and the one with
  // status 1 is not, which is why gone.png appears in no row below.
  execute(
      "INSERT INTO virtual_workspace_assets (id, workspace_id, document_entry_id, asset_path, "
      "file_name, mime_type, byte_size, binary_content, status, created_at, updated_at) VALUES "
      "('a1', 'ws', 'entry', './doc.assets/stored.png', 'stored.png', 'image/png', 3, X'010203', "
      "0, 1, 1), ('a2', 'ws', 'entry', 'gone.png', 'gone.png', 'image/png', 1, X'01', 1, 1, 1)");
  const auto app_folder = std::filesystem::current_path().string();

  // An asset to place, generated or stored, moves the run into the working folder; otherwise it
  // stays in the document's folder, or in the current one without a document. A document path of
  // spaces counts as none. With a disk document and an asset, the resource path names both
  // folders, the document's first. The leading slash of /d/two.png is dropped, so the file lands
  // inside the working folder.
  const struct {
    const char* name;
    Json extra;
    // What the run's folder and resource path are; "{doc}" and "{work}" stand for the
    // document's folder and the working folder.
    std::string folder;
    std::optional<std::string> resources;
    std::vector<std::string> files_in_folder;
  } cases[] = {
      {"no document", {{"documentPath", "   "}}, app_folder, std::nullopt, {}},
      {"no document, an asset",
       {{"generatedAssets", {png_asset("diagrams/one.png")}}},
       "{work}",
       "{work}",
       {"diagrams/one.png", "document.md", "mendrel-image-caption-filter.lua"}},
      {"disk document", {{"documentPath", document.string()}}, "{doc}", "{doc}", {}},
      {"disk document, an asset",
       {{"documentPath", document.string()}, {"generatedAssets", {png_asset("/d/two.png")}}},
       "{work}",
       "{doc}:{work}",
       {"d/two.png", "document.md", "mendrel-image-caption-filter.lua"}},
      {"database document",
       {{"documentPath", "mendrel-db://entry/entry"}, {"generatedAssets", {png_asset("g.png")}}},
       "{work}",
       "{work}",
       {"doc.assets/stored.png", "document.md", "g.png", "mendrel-image-caption-filter.lua"}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The log is appended to and the copied folder would mix with the previous row's, so each row
    // starts with empty records.
    std::filesystem::remove_all(records);
    std::filesystem::create_directory(records);
    const auto target = out / "book.docx";
    Json extra = row.extra;
    // Outer spaces are trimmed from the title and the two inner ones are kept.
    extra["title"] = "  My  Book ";
    auto answer = ok("workspace_export_markdown", request("docx", target.string(), extra));
    EXPECT_EQ(answer, (Json{{"filePath", target.string()}, {"format", "docx"}}));
    EXPECT_EQ(read(target), "converted\n");

    // pandoc reads the document into JSON, then writes the file from that.
    auto runs = work_runs_of("pandoc");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].folder, runs[1].folder);
    const auto& arguments = runs[1].arguments;
    // The first run writes its JSON to the path that the second takes as its input. That path and
    // the first run's own input are copied from the recorded arguments, since the test cannot
    // predict them.
    EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{runs[0].arguments.at(0), "--from",
                                                           std::string(kMarkdownReader), "--to",
                                                           "json", "--output", arguments.at(0)}));
    const std::string work = runs[1].folder;
    auto expand = [&](std::string text) {
      const std::pair<std::string, std::string> marks[] = {
          {"{doc}", document.parent_path().string()}, {"{work}", work}};
      for (const auto& [mark, value] : marks) {
        if (auto at = text.find(mark); at != std::string::npos)
          text.replace(at, mark.size(), value);
      }
      return text;
    };
    EXPECT_EQ(runs[1].folder, expand(row.folder));
    EXPECT_TRUE(arguments.at(0).ends_with(".json")) << arguments.at(0);
    std::vector<std::string> expected = {arguments.at(0), "--from",   "json",
                                         "--standalone",  "--output", target.string()};
    if (row.resources) expected.insert(expected.end(), {"--resource-path", expand(*row.resources)});
    // The filter's path is likewise taken from the run. Without a resource path, expected holds 6
    // entries, so --lua-filter is at index 6 and its path at 7; with one they are at 8 and 9.
    expected.insert(expected.end(), {"--lua-filter", arguments.at(expected.size() + 1), "--to",
                                     "docx", "--metadata", "title=My  Book"});
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(read(records / "read.input"), "# Title\n\nText.\n");
    // The fake wrote the version key first, and here the keys come back sorted, so the export has
    // parsed the JSON and written it again between the runs.
    EXPECT_EQ(read(records / "pandoc.input"),
              "{\"blocks\":[],\"meta\":{},\"pandoc-api-version\":[1,22,2,1]}");
    EXPECT_EQ(read(records / "pandoc.filter"), kCaptionFilter);
    EXPECT_EQ(kCaptionFilter.size(), 165u);
    std::vector<std::string> files;
    // The script copies its folder only if that lies in TMPDIR, so runs in the document's folder
    // leave no copy to list.
    if (std::filesystem::exists(records / "folder") && !row.files_in_folder.empty()) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(records / "folder")) {
        if (entry.is_regular_file()) {
          files.push_back(entry.path().lexically_relative(records / "folder").string());
        }
      }
      std::sort(files.begin(), files.end());
    }
    EXPECT_EQ(files, row.files_in_folder);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }
  // The records are still those of the last row, the database document.
  EXPECT_EQ(read(records / "folder" / "doc.assets" / "stored.png"), "\x01\x02\x03");
}

TEST_F(PandocExportTest, ChoosesThePdfEngine) {
  const auto target = (out / "a.pdf").string();
  // Takes the argument after --pdf-engine in the last conversion, or an empty string if the option
  // is absent. At least one conversion must have run, as the last element is read unchecked.
  auto engine_of_last_run = [&] {
    auto runs = work_runs_of("pandoc");
    const auto& arguments = runs.back().arguments;
    auto at = std::find(arguments.begin(), arguments.end(), "--pdf-engine");
    return at == arguments.end() ? std::string() : *(at + 1);
  };
  // typst answers nothing and fails, so it is passed over; xelatex answers.
  fake_program("typst", "exit 1");
  fake_program("xelatex", "echo 'XeTeX 3.14'");
  // Html of mere white space does not count as a styled page, so the pdf goes to pandoc and not to
  // a browser.
  ok("workspace_export_markdown", request("pdf", target, {{"html", "  \n "}}));
  EXPECT_EQ(engine_of_last_run(), "xelatex");
  EXPECT_EQ(runs_of("chromium").size(), 0u);
  // Weasyprint is run as the Python program it is, never handed to pandoc.
  {
    fake_program("weasyprint", "echo 'WeasyPrint version 57.2'");
    ScopedVariable chosen("MENDREL_PANDOC_PDF_ENGINE", "weasyprint");
    EXPECT_EQ(error("workspace_export_markdown", request("pdf", target)),
              "PDF export failed. weasyprint is not a Python program; the export runs "
              "weasyprint's Python module itself.");
    std::filesystem::remove(bin / "weasyprint");
  }

  {
    ScopedVariable empty("MENDREL_PANDOC_PDF_ENGINE", "");
    // An engine set by variable is passed on without a check that it answers, and it stays one
    // argument despite its spaces.
    ScopedVariable second("MENDREL_PDF_ENGINE", "/opt/engine with space");
    ok("workspace_export_markdown", request("pdf", target));
    EXPECT_EQ(engine_of_last_run(), "/opt/engine with space");
    // Both variables are set now, and MENDREL_PANDOC_PDF_ENGINE wins. This object saved the empty
    // value, and destruction in reverse order puts that back before the outer one restores the
    // original.
    ScopedVariable first("MENDREL_PANDOC_PDF_ENGINE", "unchecked");
    ok("workspace_export_markdown", request("pdf", target));
    EXPECT_EQ(engine_of_last_run(), "unchecked");
  }

  std::filesystem::remove(bin / "xelatex");
  // The fake typst is still there but fails when asked, so no engine is left. The equal count
  // shows that the export gives up before pandoc converts anything.
  const auto runs_before = work_runs_of("pandoc").size();
  EXPECT_EQ(error("workspace_export_markdown", request("pdf", target)),
            "PDF export requires a Pandoc PDF engine. Install Typst (recommended) or "
            "Tectonic/TeX Live and ensure the engine is available on PATH, or set "
            "MENDREL_PANDOC_PDF_ENGINE to the engine executable.");
  EXPECT_EQ(work_runs_of("pandoc").size(), runs_before);
  EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(PandocExportTest, WordsEveryWayPandocCanFail) {
  const auto target = (out / "a.docx").string();
  write("bin/not-executable", "#!/bin/sh\n");
  // The message is the trimmed stderr text, else stdout, else the exit status or signal. An empty
  // body means that no pandoc is put on PATH. A configured file that exists is used even if it
  // cannot be executed, while a missing one is passed over, and the search then finds no pandoc
  // either.
  const struct {
    const char* name;
    std::string body;
    std::optional<std::string> configured;
    std::string error;
  } cases[] = {
      {"fails with a message", "printf '  broken input \\n' >&2; exit 1", std::nullopt,
       "Pandoc export failed. broken input" + kInstallHint},
      {"fails with output only", "echo 'on stdout'; exit 1", std::nullopt,
       "Pandoc export failed. on stdout" + kInstallHint},
      {"fails silently", "exit 2", std::nullopt,
       "Pandoc export failed. Pandoc exited with status exit code: 2." + kInstallHint},
      {"is killed", "kill -9 $$", std::nullopt,
       "Pandoc export failed. Pandoc exited with status signal: 9 (SIGKILL)." + kInstallHint},
      {"cannot run", "", (bin / "not-executable").string(),
       "Unable to run Pandoc: Permission denied (os error 13)"},
      {"is missing", "", (bin / "missing").string(),
       "Pandoc is required for this export format. Install Pandoc from "
       "https://pandoc.org/installing.html and ensure the pandoc command is available on PATH."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(bin / "pandoc");
    if (!row.body.empty()) {
      // Calls whose first argument starts with two dashes are probes and succeed, so the failure
      // falls on the conversion.
      fake_program("pandoc", "case \"$1\" in --*) exit 0;; esac\n" + row.body);
    }
    ScopedVariable configured("MENDREL_PANDOC_PATH", row.configured);
    EXPECT_EQ(error("workspace_export_markdown", request("docx", target)), row.error);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }
}

TEST_F(PandocExportTest, RefusesDocumentsAndAssetsBeforePandocRuns) {
  const auto document = workspace_document();
  write("notes/upper.MD", "x");
  write("notes/long.markdown", "x");
  const auto outside = write("elsewhere/doc.md", "x");
  add_database_workspace("ws", "Notes");
  add_entry("folder", "ws", "", 0, "Folder");
  add_entry("climbs", "ws", "", 1, "climbs.md");
  execute(
      "INSERT INTO virtual_workspace_assets (id, workspace_id, document_entry_id, asset_path, "
      "file_name, mime_type, byte_size, binary_content, status, created_at, updated_at) VALUES "
      "('a1', 'ws', 'climbs', '../out.png', 'out.png', 'image/png', 1, X'01', 0, 1, 1)");
  const auto target = (out / "a.docx").string();

  // A disk document must end in .md, so .markdown is refused. A database path must name an entry,
  // and that entry must be a document, not a folder. Asset paths that climb, or that leave no file
  // name, are refused for stored and generated assets alike. Asset data needs a lower-case data:
  // prefix, a comma, an image type and base64.
  const struct {
    Json extra;
    std::string error;
  } cases[] = {
      {{{"documentPath", outside.string()}}, "Export document is outside the current workspace."},
      {{{"documentPath", (root / "notes/long.markdown").string()}},
       "Exports can only resolve assets for markdown files."},
      {{{"documentPath", (root / "notes/missing.md").string()}},
       "No such file or directory (os error 2)"},
      {{{"documentPath", "mendrel-db://root/ws"}}, "Invalid database entry path."},
      {{{"documentPath", "mendrel-db://entry/nothing"}}, "Database entry not found."},
      {{{"documentPath", "mendrel-db://entry/folder"}},
       "Exports can only resolve assets for markdown documents."},
      {{{"documentPath", "mendrel-db://entry/climbs"}}, "Invalid export asset path."},
      {{{"generatedAssets", {png_asset("../a.png")}}}, "Invalid export asset path."},
      {{{"generatedAssets", {png_asset(" . ")}}}, "Invalid export asset path."},
      {{{"generatedAssets", {png_asset("./")}}}, "Invalid export asset path."},
      {{{"documentPath", document.string()},
        {"generatedAssets",
         {{{"dataUrl", "DATA:image/png;base64,AAAA"}, {"relativePath", "a.png"}}}}},
       "Invalid generated export asset data."},
      {{{"generatedAssets", {{{"dataUrl", "data:image/png;base64"}, {"relativePath", "a.png"}}}}},
       "Invalid generated export asset data."},
      {{{"generatedAssets",
         {{{"dataUrl", "data:text/plain;base64,AAAA"}, {"relativePath", "a.png"}}}}},
       "Generated export assets must be base64 image data URLs."},
      {{{"generatedAssets", {{{"dataUrl", "data:image/png,AAAA"}, {"relativePath", "a.png"}}}}},
       "Generated export assets must be base64 image data URLs."},
      {{{"generatedAssets",
         {{{"dataUrl", "data:image/png;base64,AAAA\nAAAA"}, {"relativePath", "a.png"}}}}},
       "Invalid symbol 10, offset 4."},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.extra.dump());
    EXPECT_EQ(error("workspace_export_markdown", request("docx", target, row.extra)), row.error);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
  }
  // The full log is read here, probes included, so these requests are refused before pandoc is
  // started at all.
  EXPECT_EQ(runs_of("pandoc").size(), 0u);

  // Accepted: an extension in capitals, an asset type and parameter in capitals, a backslash.
  ok("workspace_export_markdown",
     request("docx", target,
             {{"documentPath", (root / "notes/upper.MD").string()},
              {"generatedAssets",
               {{{"dataUrl", " data:IMAGE/PNG;BASE64,AAEC "}, {"relativePath", "sub\\x.png"}}}}}));
  // The backslash acts as a separator, so the asset becomes the file x.png in a folder named sub.
  EXPECT_EQ(read(records / "folder" / "sub" / "x.png"), std::string("\x00\x01\x02", 3));
}

TEST_F(PandocExportTest, AsksPandocForItsExtensionsAndLeavesOutWhatItLacks) {
  ScopedVariable fewer("EXTENSIONS", "pipe_tables+footnotes+made_up");
  // The extension mark is asked for but not listed and drops out; made_up is listed but not asked
  // for and is not added. The order of the request is kept.
  EXPECT_EQ(markdown_reader_for("pandoc", "markdown+pipe_tables+mark+footnotes"),
            "markdown+pipe_tables+footnotes");
  // When the program cannot be run there is no list to compare with, and the reader stays as
  // asked.
  EXPECT_EQ(markdown_reader_for((bin / "missing").string(), "markdown+mark"), "markdown+mark");
}

TEST_F(PandocExportTest, ReportsPandocsStatus) {
  const std::string required =
      "Pandoc is required for this export format. Install Pandoc from "
      "https://pandoc.org/installing.html and ensure the pandoc command is available on PATH.";
  // The version is the first line of output, trimmed, and null if there is none; a program that
  // answers nothing still counts as available. On failure the message comes from stderr, with the
  // invalid byte shown as the replacement character, or else from the status. The last row has no
  // body and so no program.
  const struct {
    const char* name;
    std::optional<std::string> body;
    Json status;
  } cases[] = {
      {"answers",
       "printf '  pandoc 3.1.9 \\r\\nFeatures\\n'",
       {{"available", true}, {"version", "pandoc 3.1.9"}}},
      {"answers nothing", "exit 0", {{"available", true}, {"version", nullptr}}},
      {"fails",
       "printf 'bad \\377 option\\n' >&2; exit 1",
       {{"available", false}, {"message", "bad \xEF\xBF\xBD option"}}},
      {"fails silently",
       "exit 2",
       {{"available", false}, {"message", "Pandoc exited with status exit code: 2."}}},
      {"is missing", std::nullopt, {{"available", false}, {"message", required}}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(bin / "pandoc");
    if (row.body) fake_program("pandoc", *row.body);
    Json expected = row.status;
    expected["installUrl"] = "https://pandoc.org/installing.html";
    // The path is the bare name pandoc, even when nothing was found.
    expected["path"] = "pandoc";
    EXPECT_EQ(ok("workspace_check_pandoc"), expected);
  }
  // A configured path is used when something exists there, and passed over otherwise.
  fake_program("my-pandoc", "echo 'pandoc custom'");
  ScopedVariable configured("MENDREL_PANDOC_PATH", (bin / "my-pandoc").string());
  EXPECT_EQ(ok("workspace_check_pandoc")["path"], (bin / "my-pandoc").string());
  // This hides the valid path above until the test ends. The answer falls back to the bare name
  // although no pandoc is in bin at this point, as the last row removed it.
  ScopedVariable missing("MENDREL_PANDOC_PATH", (bin / "nothing").string());
  EXPECT_EQ(ok("workspace_check_pandoc")["path"], "pandoc");
}

}  // namespace
}  // namespace mendrel::exporting::testing
