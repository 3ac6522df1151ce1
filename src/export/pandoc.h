// Pandoc and the other outside programs of the export: finding pandoc, its status for
// the page, the `--version` probe, and the texts of failed runs. Every program runs
// through base::run_child under a time limit, so a hung one cannot freeze the window.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/json_reader.h"

namespace mendrel::exporting {

inline constexpr std::string_view kPandocInstallUrl = "https://pandoc.org/installing.html";
inline constexpr std::chrono::seconds kExportRunTimeLimit{120};
inline constexpr std::chrono::seconds kProbeTimeLimit{10};

// MENDREL_PANDOC_PATH when something exists there, else the bare name "pandoc".
std::string find_pandoc();

// {available, installUrl, path, version | message}; never fails.
json::Json workspace_check_pandoc();

// Whether the program answers `--version`: exit code 0, or any output at all.
bool run_version_probe(const std::string& program);

// "exit code: 2", or "signal: 9 (SIGKILL)" for a child ended by a signal.
std::string exit_status_text(const base::FinishedChild& run);
// Standard error, else standard output (trimmed, invalid UTF-8 as U+FFFD), else
// "Command exited with status {status}.", or the time-limit text of a run that was killed.
std::string command_failure_text(const base::FinishedChild& run);
std::string time_limit_text(std::chrono::seconds limit);

// "Pandoc is required for this export format. Install Pandoc from ..."
std::string pandoc_required_text();

// How a pandoc run that did not succeed is worded.
struct PandocFailureWording {
  std::string lead;           // "Pandoc export failed. "
  std::string status_prefix;  // "Pandoc" or "Command", for "... exited with status {status}."
};

// Runs pandoc with the arguments in the folder (empty: the application's) and turns
// anything but exit code 0 into its text.
Status run_pandoc(const std::string& pandoc, const std::vector<std::string>& arguments,
                  const std::filesystem::path& folder, const PandocFailureWording& wording);

// The reader name and extensions, less the extensions this pandoc does not list
// (Debian's 2.17 lacks "mark"); all of them when the list cannot be read.
std::string markdown_reader_for(const std::string& pandoc, std::string_view wanted);

}  // namespace mendrel::exporting
