/*
 * Names, creates and finally removes an export's temporary files. ExportWorkingFiles records a
 * path only once its creation has succeeded, so its destructor does not touch a file or folder it
 * failed to make.
 */
#include "export/working_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "base/paths.h"
#include "base/uuid.h"
#include "workspace/disk_entries.h"

namespace mendrel::exporting {

std::filesystem::path system_temp_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::filesystem::path temp_export_folder_path() {
  return system_temp_folder() / ("mendrel-export-" + new_uuid());
}

std::filesystem::path temp_export_markdown_path() {
  return system_temp_folder() / ("mendrel-export-" + new_uuid() + ".md");
}

std::filesystem::path temp_caption_filter_path() {
  return system_temp_folder() / ("mendrel-export-image-caption-" + new_uuid() + ".lua");
}

ExportWorkingFiles::~ExportWorkingFiles() {
  // Errors are dropped: a destructor has no one to tell, and a file already gone is no failure.
  std::error_code ignored;
  for (const auto& file : loose_files_) std::filesystem::remove(file, ignored);
  if (folder_) std::filesystem::remove_all(*folder_, ignored);
}

Result<std::filesystem::path> ExportWorkingFiles::create_folder() {
  // The temporary folder itself may be missing (a TMPDIR not yet made).
  std::error_code error;
  std::filesystem::create_directories(system_temp_folder(), error);
  if (error) return fail(io_error_text(error));
  auto folder = temp_export_folder_path();
  // mkdir fails on a name that exists, where create_directories would accept it, and 0700 shuts
  // out other users from the start.
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(io_error_text(errno));
  // One folder is remembered: a second call would replace it here and leave the first on disk.
  folder_ = folder;
  return folder;
}

Status ExportWorkingFiles::create_loose_file(const std::filesystem::path& path,
                                             std::string_view content) {
  auto written = workspace::write_owner_only_file(path, content, false);
  if (written) loose_files_.push_back(path);
  return written;
}

}  // namespace mendrel::exporting
