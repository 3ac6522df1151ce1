#include "export/browser_pdf.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/child_process.h"
#include "base/paths.h"
#include "export/pandoc.h"
#include "export/working_files.h"
#include "platform/loopback_server.h"
#include "workspace/disk_entries.h"

namespace mendrel::exporting {
namespace {

using namespace std::chrono_literals;

// A browser may still be writing the PDF when it exits.
constexpr auto kPdfWait = 5s;
constexpr auto kPdfCheckInterval = 100ms;

bool non_empty_file_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::file_size(path, error) > 0 && !error;
}

// Checks every 100 ms while the whole seconds waited are at most 4.
bool wait_for_pdf(const std::filesystem::path& pdf) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < kPdfWait) {
    if (non_empty_file_at(pdf)) return true;
    std::this_thread::sleep_for(kPdfCheckInterval);
  }
  return false;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (!file) return fail("Unable to read the printed PDF.");
  return std::move(bytes).str();
}

bool entry_exists(const char* path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// What the browser may do with the page: nothing but lay it out. A sandbox without
// scripts (which also keeps a refresh from leading anywhere), and nothing loaded from
// anywhere but the page itself and the data URLs it carries. Served over the loopback,
// the page cannot reach a file either.
constexpr std::string_view kPrintPolicy =
    "sandbox; default-src 'none'; img-src data:; media-src data:; font-src data:; "
    "style-src 'unsafe-inline' data:";

// Serves the page to the browser alone, under the listener's secret token. The
// listener's answers are its own: they end when it goes, with the export.
Result<std::unique_ptr<platform::LoopbackServer>> serve_page(std::string_view html) {
  auto page = std::make_shared<const std::string>(html);
  return platform::LoopbackServer::start(
      [page](const platform::SchemeRequest& request) {
        platform::StreamedResponse response;
        if (!request.url.ends_with("/document.html")) {
          response.status = 404;
          response.body = base::memory_byte_source("");
          return response;
        }
        response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                            {"Content-Security-Policy", std::string(kPrintPolicy)},
                            {"Cache-Control", "no-store"}};
        response.body = base::memory_byte_source(*page);
        return response;
      },
      std::make_shared<platform::WorkerSet>());
}

}  // namespace

Result<std::string> find_pdf_browser() {
  for (const char* variable :
       {"MENDREL_PDF_BROWSER_PATH", "MENDREL_CHROME_PATH", "MENDREL_EDGE_PATH"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    if (entry_exists(value) || run_version_probe(value)) return std::string(value);
  }
  for (const char* name : {"chromium", "google-chrome", "microsoft-edge"}) {
    if (run_version_probe(name)) return std::string(name);
  }
  return fail(
      "PDF export requires Google Chrome, Microsoft Edge, or Chromium for styled HTML printing. "
      "Install a supported browser or set MENDREL_PDF_BROWSER_PATH to the browser executable.");
}

std::vector<std::string> browser_pdf_arguments(std::string_view headless_switch,
                                               const std::filesystem::path& profile,
                                               const std::filesystem::path& pdf,
                                               const std::string& page_url, bool as_root) {
  std::vector<std::string> arguments = {
      std::string(headless_switch), "--disable-gpu", "--disable-extensions", "--no-first-run",
      "--no-default-browser-check", "--run-all-compositor-stages-before-draw",
      "--virtual-time-budget=10000", "--print-to-pdf-no-header",
      // Newer Chromium ignores the switch above.
      "--no-pdf-header-footer",
      // The throwaway profile has nothing to encrypt: without this Chromium asks the
      // desktop's keyring to create or unlock a collection (a password prompt the export
      // waits on) and stores its key there.
      "--password-store=basic"};
  // Chromium refuses to start as root inside its sandbox.
  if (as_root) arguments.push_back("--no-sandbox");
  arguments.push_back("--user-data-dir=" + path_to_string(profile));
  arguments.push_back("--print-to-pdf=" + path_to_string(pdf));
  arguments.push_back(page_url);
  return arguments;
}

Status export_pdf_with_browser(std::string_view html, const std::filesystem::path& target) {
  ExportWorkingFiles files;
  auto folder = files.create_folder();
  if (!folder) return fail(folder.error());
  const auto page = *folder / "document.html";
  if (auto written = workspace::write_owner_only_file(page, html, false); !written) return written;
  auto browser = find_pdf_browser();
  if (!browser) return fail(browser.error());
  const auto profile = *folder / "browser-profile";
  std::error_code error;
  std::filesystem::create_directories(profile, error);
  if (error) return fail(io_error_text(error));
  auto server = serve_page(html);
  if (!server) return fail("Unable to prepare PDF export HTML URL.");
  const std::string page_url = (*server)->base_url() + "document.html";
  // Printed into the working folder and moved into place: a file an earlier export
  // left at the target never passes for this one's, and a failed print keeps it.
  const auto pdf = *folder / "document.pdf";

  std::string failure;
  for (std::string_view headless : {"--headless=new", "--headless"}) {
    base::ChildCommand command;
    command.program = *browser;
    command.arguments = browser_pdf_arguments(headless, profile, pdf, page_url, ::geteuid() == 0);
    command.time_limit = kExportRunTimeLimit;
    auto run = base::run_child(command);
    if (!run) {
      return fail("Unable to run browser PDF export: " + io_error_text(run.error().error_number));
    }
    if (run->timed_out) return fail("PDF export failed. " + time_limit_text(kExportRunTimeLimit));
    if (run->exit_code == 0 && wait_for_pdf(pdf)) {
      auto bytes = read_whole_file(pdf);
      if (!bytes) return fail(bytes.error());
      return workspace::write_file_atomically(target, *bytes);
    }
    failure = command_failure_text(*run);
  }
  return fail("PDF export failed. " + failure);
}

}  // namespace mendrel::exporting
