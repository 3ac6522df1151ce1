// The working files of one export in the system temporary folder: a folder
// "mendrel-export-{uuid}" or loose files beside it. They are created exclusively and
// readable by their owner alone, and removed when the export ends, whatever its outcome.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mendrel::exporting {

// TMPDIR when it is set and not empty, else /tmp.
std::filesystem::path system_temp_folder();
// New names in the temporary folder ({uuid} drawn anew each time); nothing is created.
std::filesystem::path temp_export_folder_path();
std::filesystem::path temp_export_markdown_path();
std::filesystem::path temp_caption_filter_path();

class ExportWorkingFiles {
 public:
  ExportWorkingFiles() = default;
  // Removes the loose files in the order they were made, then the folder with all in it.
  ~ExportWorkingFiles();
  ExportWorkingFiles(const ExportWorkingFiles&) = delete;
  ExportWorkingFiles& operator=(const ExportWorkingFiles&) = delete;

  // Creates the export's folder under a new name.
  Result<std::filesystem::path> create_folder();
  // Creates a loose file with the bytes.
  Status create_loose_file(const std::filesystem::path& path, std::string_view content);

 private:
  std::vector<std::filesystem::path> loose_files_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace mendrel::exporting
