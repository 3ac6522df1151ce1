/*
 * Runs weasyprint's Python module under a script held in this program, so that the script's
 * fetcher decides what each reference in the HTML may load. write_weasyprint_pdf finds the
 * interpreter through the engine program's first line, hands it the script with -c, and passes the
 * HTML, the target, the base folder and the allowed places as arguments. Success needs an exit
 * code of 0 within the time limit. The two engine tests look at the file name alone and start
 * nothing.
 */
#include "export/weasyprint_pdf.h"

#include <glib.h>

#include <fstream>

#include "base/child_process.h"
#include "base/glib_handle.h"
#include "base/paths.h"
#include "export/pandoc.h"

namespace mendrel::exporting {
namespace {

// The script's own folder (the current one, for -c) leaves the import path first, so
// that no file beside the document is imported in weasyprint's place.
constexpr const char* kConfinedLayout = R"py(import sys
if sys.path and sys.path[0] == "":
    del sys.path[0]
import os
from urllib.parse import quote, unquote, urlsplit
from weasyprint import HTML, default_url_fetcher

source, target, base, *allowed = sys.argv[1:]

def fetch(url, *args, **kwargs):
    parts = urlsplit(url)
    if parts.scheme == "data":
        return default_url_fetcher(url, *args, **kwargs)
    if parts.scheme == "file" and parts.netloc in ("", "localhost"):
        real = os.path.realpath(unquote(parts.path))
        if any(real == place or real.startswith(place.rstrip("/") + "/") for place in allowed):
            return default_url_fetcher("file://" + quote(real), *args, **kwargs)
    raise ValueError("not fetched: " + url)

HTML(filename=source, base_url=base, url_fetcher=fetch).write_pdf(target)
)py";

std::string program_name(const std::string& engine) {
  return std::filesystem::path(engine).filename().string();
}

std::optional<std::string> find_program(const std::string& name) {
  // A name with a slash is taken as a path and returned without a check that it exists; python_of
  // finds that out when it reads the file.
  if (name.find('/') != std::string::npos) return name;
  const base::TextHandle found(g_find_program_in_path(name.c_str()));
  if (!found) return std::nullopt;
  return std::string(found.get());
}

// The interpreter the program's first line names, when it is a Python.
std::optional<std::string> python_of(const std::string& engine) {
  auto program = find_program(engine);
  if (!program) return std::nullopt;
  std::ifstream file(*program, std::ios::binary);
  std::string line;
  if (!std::getline(file, line) || !line.starts_with("#!")) return std::nullopt;
  std::vector<std::string> words;
  // Splits on blanks by hand: "#!/usr/bin/env python3" gives "/usr/bin/env" and "python3". A '\r'
  // ends a word too, so a CRLF line does not leave it stuck to the interpreter's name.
  for (const char* at = line.c_str() + 2; *at != '\0';) {
    while (*at == ' ' || *at == '\t') ++at;
    const char* end = at;
    while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\r') ++end;
    if (end > at) words.emplace_back(at, end);
    at = *end == '\0' ? end : end + 1;
  }
  if (words.empty()) return std::nullopt;
  std::string interpreter = words[0];
  // env takes the interpreter from PATH, so the second word is looked up the same way; "env" alone
  // falls through to the python test and is refused.
  if (program_name(interpreter) == "env" && words.size() > 1) {
    auto named = find_program(words[1]);
    if (!named) return std::nullopt;
    interpreter = *named;
  }
  if (!program_name(interpreter).starts_with("python")) return std::nullopt;
  return interpreter;
}

}  // namespace

bool is_html_pdf_engine(const std::string& engine) {
  const std::string name = program_name(engine);
  return name == "weasyprint" || name == "wkhtmltopdf" || name == "prince" || name == "pagedjs-cli";
}

bool is_weasyprint(const std::string& engine) {
  return program_name(engine) == "weasyprint";
}

Status write_weasyprint_pdf(const std::string& engine, const WeasyprintLayout& layout) {
  auto python = python_of(engine);
  if (!python) {
    return fail("PDF export failed. " + engine +
                " is not a Python program; the export runs weasyprint's Python module itself.");
  }
  base::ChildCommand command;
  command.program = *python;
  // With -c, sys.argv[0] is "-c" itself, so the script's sys.argv[1:] begins at the HTML. The
  // order here must match its unpacking, with the allowed places last since they take the rest.
  command.arguments = {"-c", kConfinedLayout, path_to_string(layout.html),
                       path_to_string(layout.target), path_to_string(layout.base_folder)};
  for (const auto& place : layout.allowed) command.arguments.push_back(path_to_string(place));
  command.working_folder = layout.base_folder;
  command.time_limit = kExportRunTimeLimit;
  auto run = base::run_child(command);
  if (!run) return fail("PDF export failed. Unable to run " + *python + ".");
  if (!run->timed_out && run->exit_code == 0) return {};
  return fail("PDF export failed. " + command_failure_text(*run));
}

}  // namespace mendrel::exporting
