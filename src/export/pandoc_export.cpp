/*
 * Exports Markdown through pandoc: lays out the input files, has the media confined, and runs
 * pandoc, with weasyprint after it for PDFs that use that engine. The layout depends on where the
 * document lives, and its result, PandocInputs, fixes both where media are looked up and which
 * folders they may come from. Confinement replaces the Markdown input with a JSON reading before
 * the final run, so the input path and reader name must change together. A successful export
 * answers the media references that were left out.
 */
#include "export/pandoc_export.h"

#include <glib.h>

#include <cstdlib>

#include "base/paths.h"
#include "base/text.h"
#include "base/uuid.h"
#include "export/export_media.h"
#include "export/pandoc.h"
#include "export/weasyprint_pdf.h"
#include "export/working_files.h"
#include "workspace/containment.h"
#include "workspace/database_entries.h"
#include "workspace/disk_entries.h"

namespace mendrel::exporting {
namespace {

// What the layout step hands on. working_folder is set only when a folder was made for this
// export, and workspace_folder only for a document on disk; with neither, media_scope allows no
// folder at all, so no local file can be taken as a medium.
struct PandocInputs {
  std::filesystem::path input;
  std::filesystem::path filter;
  std::vector<std::filesystem::path> resource_folders;
  std::filesystem::path current_folder;  // empty: the application's
  std::optional<std::filesystem::path> working_folder;
  std::optional<std::filesystem::path> workspace_folder;  // a disk document's, canonical
};

// Media are looked up where pandoc would look for them, and taken only from inside the
// document's workspace folder or the export's working folder.
MediaScope media_scope(const PandocInputs& inputs) {
  MediaScope scope{inputs.resource_folders, {}};
  if (inputs.workspace_folder) scope.allowed_folders.push_back(*inputs.workspace_folder);
  if (inputs.working_folder) {
    // Media are compared with canonical folders, so a temporary folder reached through a link
    // would not match as written. If it cannot be resolved it is left out, which narrows what is
    // allowed and does not end the export.
    if (auto canonical = canonicalize_path(*inputs.working_folder)) {
      scope.allowed_folders.push_back(*canonical);
    }
  }
  return scope;
}

struct DiskDocumentFolders {
  std::filesystem::path folder;            // the document's own, canonical
  std::filesystem::path workspace_folder;  // the workspace folder holding it, canonical
};

// "document.md" and the filter into the export's folder.
Status write_folder_inputs(const std::filesystem::path& folder, const std::string& markdown,
                           PandocInputs& inputs) {
  inputs.input = folder / "document.md";
  inputs.filter = folder / "mendrel-image-caption-filter.lua";
  if (auto written = workspace::write_owner_only_file(inputs.input, markdown, false); !written) {
    return written;
  }
  return workspace::write_owner_only_file(inputs.filter, kCaptionFilter, false);
}

// The generated assets and the inputs into the export's folder, where pandoc then runs and
// looks for media.
Result<PandocInputs> finish_in_folder(const std::filesystem::path& folder,
                                      const PandocExportRequest& request, PandocInputs inputs) {
  if (auto written = write_generated_export_assets(folder, request.generated_assets); !written) {
    return fail(written.error());
  }
  if (auto written = write_folder_inputs(folder, request.markdown, inputs); !written) {
    return fail(written.error());
  }
  // The folder goes last, so for a disk document its own folder is searched first: an image beside
  // the document wins over a generated asset with the same relative path.
  inputs.resource_folders.push_back(folder);
  inputs.current_folder = folder;
  inputs.working_folder = folder;
  return inputs;
}

// A document on disk, or none: its media already lie beside it, so a folder is made
// only for generated assets.
Result<PandocInputs> lay_out_beside(ExportWorkingFiles& files, const PandocExportRequest& request,
                                    const std::optional<DiskDocumentFolders>& document) {
  PandocInputs inputs;
  std::optional<std::filesystem::path> document_folder;
  if (document) {
    document_folder = document->folder;
    inputs.workspace_folder = document->workspace_folder;
    inputs.resource_folders.push_back(*document_folder);
  }
  // Without generated assets no folder is made and working_folder stays unset, so only the
  // workspace folder may supply local media. Pandoc runs in the document's folder, where its
  // relative references resolve.
  if (request.generated_assets.empty()) {
    inputs.input = temp_export_markdown_path();
    inputs.filter = temp_caption_filter_path();
    if (auto made = files.create_loose_file(inputs.input, request.markdown); !made) {
      return fail(made.error());
    }
    if (auto made = files.create_loose_file(inputs.filter, kCaptionFilter); !made) {
      return fail(made.error());
    }
    inputs.current_folder = document_folder.value_or(std::filesystem::path());
    return inputs;
  }
  // With generated assets pandoc runs in the new folder instead. The document's folder is already
  // in resource_folders, so media beside the document are still found.
  auto folder = files.create_folder();
  if (!folder) return fail(folder.error());
  return finish_in_folder(*folder, request, std::move(inputs));
}

// The folder of a Markdown document inside the workspace, and that workspace folder.
Result<DiskDocumentFolders> disk_document_folders(const AppState& state, const std::string& path) {
  // Links are resolved first, so the extension and the workspace are judged on the real file: a
  // link named notes.md that leads to data.txt is refused, as is one leading out of the workspace.
  auto canonical = canonicalize_path(path);
  if (!canonical) return fail(canonical.error());
  const std::string extension = canonical->extension().string();
  if (g_ascii_strcasecmp(extension.c_str(), ".md") != 0) {
    return fail("Exports can only resolve assets for markdown files.");
  }
  auto folders = workspace::list_workspace_folders(state);
  if (!folders) return fail(folders.error());
  auto workspace = workspace::containing_workspace_folder(*folders, *canonical);
  if (!workspace) return fail("Export document is outside the current workspace.");
  // The parent of a root path is the root itself, hence the comparison besides has_parent_path.
  if (!canonical->has_parent_path() || canonical->parent_path() == *canonical) {
    return fail("Invalid document path.");
  }
  return DiskDocumentFolders{canonical->parent_path(), workspace->folder_path};
}

Status write_stored_media(const AppState& state, const std::string& entry_id,
                          const std::filesystem::path& folder) {
  return with_connection(state, [&](sqlite3* db) -> Status {
    auto media =
        db::Statement::prepare(db,
                               "SELECT asset_path, binary_content FROM virtual_workspace_assets "
                               "WHERE document_entry_id = ?1 AND status = 0");
    if (!media) return fail(media.error());
    media->bind(1, entry_id);
    // Each step gives an error, a row, or false at the end. No rows at all is a success, and the
    // first failed row or write ends the loop with the earlier files left in place. Stored paths
    // pass through write_export_asset, so a stored ".." fails the export.
    for (;;) {
      auto row = media->step();
      if (!row) return fail(row.error());
      if (!*row) return {};
      if (auto written = write_export_asset(folder, media->text(0), media->blob(1)); !written) {
        return written;
      }
    }
  });
}

// A database document: its stored media, then the generated assets, in the folder.
Result<PandocInputs> lay_out_database_document(const AppState& state, ExportWorkingFiles& files,
                                               const PandocExportRequest& request,
                                               const std::string& path) {
  auto folder = files.create_folder();
  if (!folder) return fail(folder.error());
  auto entry = workspace::parse_db_entry_path(state, path);
  if (!entry) return fail(entry.error());
  if (entry->entry_type != workspace::kFileEntry) {
    return fail("Exports can only resolve assets for markdown documents.");
  }
  // Stored media come before the generated assets, which replace a stored file at the same path.
  // The fresh PandocInputs carries no workspace folder, so local media may come only from this
  // export folder.
  if (auto written = write_stored_media(state, entry->id, *folder); !written) {
    return fail(written.error());
  }
  return finish_in_folder(*folder, request, PandocInputs{});
}

Result<PandocInputs> lay_out_inputs(const AppState& state, ExportWorkingFiles& files,
                                    const PandocExportRequest& request) {
  // An absent path and one of only whitespace both mean a document without a place of its own.
  // Database paths are sorted out before disk_document_folders, which needs a path that exists on
  // disk.
  const std::string document = text::trim_whitespace(request.document_path.value_or(std::string()));
  if (document.empty()) return lay_out_beside(files, request, std::nullopt);
  if (workspace::is_database_path(document))
    return lay_out_database_document(state, files, request, document);
  auto folders = disk_document_folders(state, document);
  if (!folders) return fail(folders.error());
  return lay_out_beside(files, request, *folders);
}

// Pandoc writes the HTML it would hand weasyprint, and weasyprint lays it out reading
// only what the media scope allows and the media fetched for the export.
Status write_pdf_through_weasyprint(const std::string& pandoc, PandocCommandLine line,
                                    const PandocInputs& inputs,
                                    const std::vector<std::filesystem::path>& fetched,
                                    const PandocFailureWording& wording,
                                    ExportWorkingFiles& files) {
  const auto html = system_temp_folder() / ("mendrel-export-" + new_uuid() + ".html");
  if (auto made = files.create_loose_file(html, ""); !made) return made;
  // The layout takes line.target while it is still the PDF path; below, the same field is pointed
  // at the HTML file. `line` is a copy, so the caller's command line keeps its target.
  WeasyprintLayout layout{html, line.target, inputs.current_folder,
                          media_scope(inputs).allowed_folders};
  // A document without a folder leaves current_folder empty, and the HTML file's own folder then
  // serves as the base.
  if (layout.base_folder.empty()) layout.base_folder = html.parent_path();
  // Fetched media were kept as loose files, which need not lie in an allowed folder, so each is
  // allowed by its own path. Without this, weasyprint could be refused images that confinement had
  // already accepted.
  layout.allowed.insert(layout.allowed.end(), fetched.begin(), fetched.end());
  line.format = "html";
  line.target = html;
  if (auto run = run_pandoc(pandoc, pandoc_arguments(line), inputs.current_folder, wording); !run) {
    return run;
  }
  return write_weasyprint_pdf(line.pdf_engine, layout);
}

}  // namespace

// Empty paths are skipped so that no empty entry appears between colons: "/a", "" and "/b" give
// "/a:/b". No value, rather than an empty string, tells pandoc_arguments to leave out
// --resource-path.
std::optional<std::string> join_path_list(const std::vector<std::filesystem::path>& paths) {
  std::string joined;
  for (const auto& path : paths) {
    if (path.empty()) continue;
    if (!joined.empty()) joined += ':';
    joined += path_to_string(path);
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// Each value is an argument of its own, so spaces in paths and titles need no quoting. A format
// not named here, "pdf" included, adds no --to and leaves the writer to pandoc. The engine is
// passed only for "pdf", which is why the weasyprint route can switch the format to "html" and
// keep pdf_engine. A title of " Report " becomes "title=Report", and a blank one is left out.
std::vector<std::string> pandoc_arguments(const PandocCommandLine& line) {
  std::vector<std::string> arguments = {
      path_to_string(line.input), "--from", line.reader, "--standalone", "--output",
      path_to_string(line.target)};
  if (auto resources = join_path_list(line.resource_folders)) {
    arguments.insert(arguments.end(), {"--resource-path", *resources});
  }
  arguments.insert(arguments.end(), {"--lua-filter", path_to_string(line.filter)});
  if (line.format == "docx") arguments.insert(arguments.end(), {"--to", "docx"});
  if (line.format == "epub") arguments.insert(arguments.end(), {"--to", "epub3"});
  if (line.format == "latex") arguments.insert(arguments.end(), {"--to", "latex"});
  if (line.format == "html") arguments.insert(arguments.end(), {"--to", "html5"});
  if (line.format == "pdf") arguments.insert(arguments.end(), {"--pdf-engine", line.pdf_engine});
  const std::string title = text::trim_whitespace(line.title.value_or(std::string()));
  if (!title.empty()) arguments.insert(arguments.end(), {"--metadata", "title=" + title});
  return arguments;
}

Result<std::string> resolve_pdf_engine() {
  // The first variable that is set and not empty wins and is not probed, so a wrong value shows up
  // only when the export runs.
  for (const char* variable : {"MENDREL_PANDOC_PDF_ENGINE", "MENDREL_PDF_ENGINE"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  // The order is the preference: the first engine that answers the probe is taken. Each probe may
  // use its whole time limit.
  for (const char* engine :
       {"typst", "tectonic", "xelatex", "lualatex", "pdflatex", "weasyprint", "wkhtmltopdf"}) {
    if (run_version_probe(engine)) return std::string(engine);
  }
  return fail(
      "PDF export requires a Pandoc PDF engine. Install Typst (recommended) or Tectonic/TeX Live "
      "and ensure the engine is available on PATH, or set MENDREL_PANDOC_PDF_ENGINE to the engine "
      "executable.");
}

Result<std::vector<std::string>> export_markdown_with_pandoc(const AppState& state,
                                                             const PandocExportRequest& request) {
  ExportWorkingFiles files;
  auto inputs = lay_out_inputs(state, files, request);
  if (!inputs) return fail(inputs.error());
  const std::string pandoc = find_pandoc();
  PandocCommandLine line{inputs->input,
                         markdown_reader_for(pandoc, kMarkdownReader),
                         request.target,
                         inputs->resource_folders,
                         inputs->filter,
                         request.format,
                         {},
                         request.title};
  // The engine is settled before the media are confined, because it decides how raw HTML is
  // treated there. A missing engine also ends the export before pandoc reads the document.
  if (request.format == "pdf") {
    auto engine = resolve_pdf_engine();
    if (!engine) return fail(engine.error());
    line.pdf_engine = *engine;
  }
  const PandocFailureWording wording{"Pandoc export failed. ", "Pandoc"};
  std::vector<std::string> left_out;
  const bool html_engine = request.format == "pdf" && is_html_pdf_engine(line.pdf_engine);
  std::vector<std::filesystem::path> fetched;
  // LaTeX names its images without carrying them; every other format takes them in.
  if (request.format != "latex") {
    // A book has its raw media marked external. An HTML engine would load the sources in raw tags
    // itself, so those are judged one by one. In the remaining formats they are kept as written.
    const RawHtmlMedia raw_html_media = request.format == "epub" ? RawHtmlMedia::marked_external
                                        : html_engine            ? RawHtmlMedia::judged
                                                                 : RawHtmlMedia::kept;
    auto confined = confine_pandoc_input(
        pandoc, {line.input, line.reader, inputs->current_folder, wording, raw_html_media},
        media_scope(*inputs), files);
    if (!confined) return fail(confined.error());
    // From here pandoc reads the confined JSON, not the Markdown. Changing only one of the two
    // fields would make pandoc parse the file with the wrong reader. For "latex" both stay as they
    // were and left_out stays empty.
    line.input = confined->input;
    line.reader = "json";
    left_out = std::move(confined->left_out);
    fetched = std::move(confined->fetched);
  }
  // Weasyprint is run separately so that it can be given the list of allowed paths. Other HTML
  // engines take the plain run below with --pdf-engine, relying on the media already judged in the
  // JSON.
  if (html_engine && is_weasyprint(line.pdf_engine)) {
    if (auto written = write_pdf_through_weasyprint(pandoc, line, *inputs, fetched, wording, files);
        !written) {
      return fail(written.error());
    }
    return left_out;
  }
  if (auto run = run_pandoc(pandoc, pandoc_arguments(line), inputs->current_folder, wording);
      !run) {
    return fail(run.error());
  }
  return left_out;
}

}  // namespace mendrel::exporting
