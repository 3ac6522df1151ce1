/*
 * Starts pandoc and other programs with a time limit and turns each outcome into a value or a
 * sentence for the user. A program that could not be started is kept apart from one that ran and
 * failed, because only a missing executable calls for the advice to install pandoc. Failure texts
 * prefer what the program itself printed, and a general status sentence is the last resort.
 */
#include "export/pandoc.h"

#include <string.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "base/paths.h"
#include "base/text.h"

namespace mendrel::exporting {
namespace {

using text::trim_whitespace;

std::string trimmed_text(const std::string& bytes) {
  return trim_whitespace(json::utf8_lossy(bytes));
}

// Standard error, else standard output, else "{who} exited with status {status}.".
std::string failure_detail(const base::FinishedChild& run, std::string_view who,
                           std::chrono::seconds limit) {
  // The time limit comes first, so partial output of a killed run is not shown as the reason it
  // failed.
  if (run.timed_out) return time_limit_text(limit);
  if (auto text = trimmed_text(run.standard_error.bytes); !text.empty()) return text;
  if (auto text = trimmed_text(run.standard_output.bytes); !text.empty()) return text;
  return std::string(who) + " exited with status " + exit_status_text(run) + ".";
}

// The error side means that the program never started; a nonzero exit, a signal or a time-out
// still arrives as a FinishedChild, which callers must check.
std::expected<base::FinishedChild, base::ChildStartFailure> run_program(
    const std::string& program, std::vector<std::string> arguments, std::chrono::seconds limit,
    const std::filesystem::path& folder = {}) {
  base::ChildCommand command;
  command.program = program;
  command.arguments = std::move(arguments);
  command.working_folder = folder;
  command.time_limit = limit;
  return base::run_child(command);
}

std::string start_failure_text(const base::ChildStartFailure& failure) {
  if (failure.error_number == ENOENT) return pandoc_required_text();
  return "Unable to run Pandoc: " + io_error_text(failure.error_number);
}

}  // namespace

std::string find_pandoc() {
  const char* configured = std::getenv("MENDREL_PANDOC_PATH");
  std::error_code error;
  // The error_code form keeps a failed lookup from throwing and counts it as absent. Existence is
  // all that is tested, so a file that cannot be run is still answered and fails when started.
  if (configured != nullptr && *configured != '\0' && std::filesystem::exists(configured, error)) {
    return configured;
  }
  return "pandoc";
}

std::string pandoc_required_text() {
  return "Pandoc is required for this export format. Install Pandoc from " +
         std::string(kPandocInstallUrl) + " and ensure the pandoc command is available on PATH.";
}

json::Json workspace_check_pandoc() {
  const std::string pandoc = find_pandoc();
  json::Json status = {{"installUrl", kPandocInstallUrl}, {"path", pandoc}};
  auto run = run_program(pandoc, {"--version"}, kProbeTimeLimit);
  if (!run) {
    status["available"] = false;
    status["message"] = start_failure_text(run.error());
    return status;
  }
  // Only exit code 0 in time counts as available, which is stricter than run_version_probe. A
  // clean exit with a blank first line still counts, with a null version.
  if (!run->timed_out && run->exit_code == 0) {
    const std::string output = json::utf8_lossy(run->standard_output.bytes);
    std::string first_line = output.substr(0, output.find('\n'));
    if (first_line.ends_with('\r')) first_line.pop_back();
    first_line = trim_whitespace(first_line);
    status["available"] = true;
    status["version"] = first_line.empty() ? json::Json(nullptr) : json::Json(first_line);
    return status;
  }
  status["available"] = false;
  status["message"] = failure_detail(*run, "Pandoc", kProbeTimeLimit);
  return status;
}

bool run_version_probe(const std::string& program) {
  auto run = run_program(program, {"--version"}, kProbeTimeLimit);
  // A run that timed out is refused before its output is looked at, since printing something does
  // not make a hung program usable.
  if (!run || run->timed_out) return false;
  return run->exit_code == 0 || !run->standard_output.bytes.empty() ||
         !run->standard_error.bytes.empty();
}

std::string exit_status_text(const base::FinishedChild& run) {
  if (run.signal) {
    // sigabbrev_np gives the name without "SIG", or null for a number it does not know; then the
    // number stands alone.
    const char* name = ::sigabbrev_np(*run.signal);
    return "signal: " + std::to_string(*run.signal) +
           (name != nullptr ? " (SIG" + std::string(name) + ")" : "");
  }
  return "exit code: " + std::to_string(run.exit_code.value_or(-1));
}

std::string command_failure_text(const base::FinishedChild& run) {
  return failure_detail(run, "Command", kExportRunTimeLimit);
}

std::string time_limit_text(std::chrono::seconds limit) {
  return "Command did not finish within " + std::to_string(limit.count()) + " seconds.";
}

Status run_pandoc(const std::string& pandoc, const std::vector<std::string>& arguments,
                  const std::filesystem::path& folder, const PandocFailureWording& wording) {
  auto run = run_program(pandoc, arguments, kExportRunTimeLimit, folder);
  if (!run) return fail(start_failure_text(run.error()));
  // The time-out is checked along with the exit code. With no output from pandoc, exit code 2 and
  // the prefix "Pandoc", the text reads lead, "Pandoc exited with status exit code: 2.", then the
  // install advice.
  if (!run->timed_out && run->exit_code == 0) return {};
  return fail(wording.lead + failure_detail(*run, wording.status_prefix, kExportRunTimeLimit) +
              " Install Pandoc from " + std::string(kPandocInstallUrl) +
              " and ensure it is available on PATH.");
}

std::string markdown_reader_for(const std::string& pandoc, std::string_view wanted) {
  auto run = run_program(pandoc, {"--list-extensions=markdown"}, kProbeTimeLimit);
  if (!run || run->timed_out || run->exit_code != 0) return std::string(wanted);
  // One extension a line, "+name" when on by default, "-name" when off.
  std::set<std::string, std::less<>> known;
  const std::string& listing = run->standard_output.bytes;
  for (std::size_t start = 0; start < listing.size();) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = trim_whitespace(std::string_view(listing).substr(start, end - start));
    // Extensions that are off by default are kept too, because the reader name can switch them on.
    // Lines without a sign are ignored.
    if (!line.empty() && (line[0] == '+' || line[0] == '-')) known.insert(line.substr(1));
    start = end + 1;
  }
  std::string reader;
  for (std::size_t start = 0; start <= wanted.size();) {
    std::size_t end = wanted.find('+', start);
    if (end == std::string_view::npos) end = wanted.size();
    const std::string_view part = wanted.substr(start, end - start);
    // The first part is the format name, which is not in the extension listing and so is taken
    // unchecked. With "mark" unlisted and "footnotes" listed, "markdown+mark+footnotes" becomes
    // "markdown+footnotes".
    if (reader.empty()) {
      reader = part;
    } else if (known.contains(part)) {
      reader += "+" + std::string(part);
    }
    start = end + 1;
  }
  return reader;
}

}  // namespace mendrel::exporting
