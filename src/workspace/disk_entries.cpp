#include "workspace/disk_entries.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <vector>

#include "base/paths.h"

namespace mendrel::workspace {
namespace {

Status errno_status() {
  return fail(io_error_text(errno));
}

std::unexpected<IoError> errno_failure() {
  return io_failure(errno);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failed close (a late write error).
  IoStatus close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return errno_failure();
    return {};
  }

 private:
  int fd_;
};

IoStatus write_all(int fd, const char* data, std::size_t size) {
  for (std::size_t written = 0; written < size;) {
    const ssize_t step = ::write(fd, data + written, size - written);
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) return errno_failure();
    written += static_cast<std::size_t>(step);
  }
  return {};
}

// A temporary file that is removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  IoStatus rename_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno_failure();
    path_.clear();
    return {};
  }
  // Fails when anything exists at the target.
  IoStatus move_to_new(const std::filesystem::path& target) {
    if (auto moved = rename_no_replace(path_, target); !moved) return moved;
    path_.clear();
    return {};
  }

 private:
  std::string path_;
};

Status copy_file_contents(const std::filesystem::path& source, const std::filesystem::path& target,
                          mode_t mode, bool& created) {
  FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (input.get() < 0) return errno_status();
  FileDescriptor output(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (output.get() < 0) return errno_status();
  created = true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t read = ::read(input.get(), buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return errno_status();
    if (read == 0) break;
    if (auto written = write_all(output.get(), buffer.data(), static_cast<std::size_t>(read));
        !written) {
      return text_status(written);
    }
  }
  return text_status(output.close());
}

struct FolderMode {
  std::filesystem::path path;
  mode_t owner_bits;
};

// Copies into `target`, which must not exist; `created` turns true once the
// target is ours, so a failure removes only what this copy made.
Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                 bool& created, std::vector<FolderMode>& folder_modes) {
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return errno_status();
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> link(static_cast<std::size_t>(info.st_size) + 1 + PATH_MAX);
    const ssize_t length = ::readlink(source.c_str(), link.data(), link.size());
    if (length < 0) return errno_status();
    if (::symlink(std::string(link.data(), length).c_str(), target.c_str()) != 0) {
      return errno_status();
    }
    created = true;
    return {};
  }
  if (!S_ISDIR(info.st_mode)) {
    return copy_file_contents(source, target, info.st_mode & 07777, created);
  }
  // The owner may write into the copy until it is whole (the folder may be read-only).
  const mode_t mode = info.st_mode & 07777;
  if (::mkdir(target.c_str(), mode | S_IRWXU) != 0) return errno_status();
  created = true;
  if ((mode & S_IRWXU) != S_IRWXU) folder_modes.push_back({target, mode & S_IRWXU});
  std::error_code error;
  std::filesystem::directory_iterator entries(source, error);
  if (error) return fail(io_error_text(error));
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return fail(io_error_text(error));
    const auto name = it->path().filename();
    bool child_created = false;  // removed with this folder
    if (auto copied = copy_tree(source / name, target / name, child_created, folder_modes);
        !copied) {
      return copied;
    }
  }
  if (error) return fail(io_error_text(error));
  return {};
}

}  // namespace

Status create_new_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) return errno_status();
  return text_status(file.close());
}

Status create_one_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return errno_status();
  return {};
}

IoStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return errno_failure();
  // File systems without the no-replace flag: test, then rename.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return io_failure(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_failure();
  return {};
}

Status copy_path_recursive(const std::filesystem::path& source,
                           const std::filesystem::path& target) {
  bool created = false;
  std::vector<FolderMode> folder_modes;
  auto copied = copy_tree(source, target, created, folder_modes);
  // Owner bits a folder lacks come last, so a failed copy stays removable.
  for (auto it = folder_modes.rbegin(); copied && it != folder_modes.rend(); ++it) {
    struct stat info {};
    if (::lstat(it->path.c_str(), &info) != 0 ||
        ::chmod(it->path.c_str(), (info.st_mode & 07777 & ~S_IRWXU) | it->owner_bits) != 0) {
      copied = errno_status();
    }
  }
  if (!copied && created) {
    std::error_code ignored;
    std::filesystem::remove_all(target, ignored);
  }
  return copied;
}

namespace {

constexpr std::string_view kTemporaryMark = ".mendrel-";

// The start of the names of the temporary files written beside `path`: "." and the file's
// name, cut (whole characters) so that the mark and six random characters still fit the
// longest name the folder's file system accepts.
std::string temporary_name_prefix(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t longest = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
  const std::size_t taken = 1 + kTemporaryMark.size() + 6;
  const std::size_t room = longest > taken ? longest - taken : 0;
  std::string name = path.filename().native();
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + std::string(kTemporaryMark);
}

// Writes the bytes to a temporary file beside `path` with the given mode, then moves it
// into place: over what is there when `replace`, else only when nothing is, waiting for the
// disk before and after the move. A failure at any step leaves nothing behind.
IoStatus write_through_temporary(const std::filesystem::path& path, std::string_view content,
                                 mode_t mode, bool replace) {
  std::string pattern = path.parent_path() / (temporary_name_prefix(path) + "XXXXXX");
  FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.get() < 0) return errno_failure();
  TemporaryFile temporary(pattern);
  if (auto written = write_all(file.get(), content.data(), content.size()); !written) {
    return written;
  }
  // mkostemp creates 0600.
  if (::fchmod(file.get(), mode) != 0) return errno_failure();
  if (::fsync(file.get()) != 0) return errno_failure();
  if (auto closed = file.close(); !closed) return closed;
  if (auto moved = replace ? temporary.rename_to(path) : temporary.move_to_new(path); !moved) {
    return moved;
  }
  // Make the rename itself durable.
  FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  struct stat info {};
  // The document keeps its own mode.
  const mode_t mode = ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644;
  return text_status(write_through_temporary(path, content, mode, true));
}

Status replace_file_contents(const std::filesystem::path& path, std::string_view content) {
  // Truncating to the new length only after writing: ext4 flushes a file at once when it
  // is renamed over another or truncated to zero, and that wait is what this avoids.
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) return errno_status();
  if (auto written = write_all(file.get(), content.data(), content.size()); !written) {
    return text_status(written);
  }
  if (::ftruncate(file.get(), static_cast<off_t>(content.size())) != 0) return errno_status();
  return text_status(file.close());
}

IoStatus write_new_file(const std::filesystem::path& path, std::string_view content) {
  return write_through_temporary(path, content, 0644, false);
}

Status remove_leftover_temporaries(const std::filesystem::path& path) {
  const std::string prefix = temporary_name_prefix(path);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error) return fail(io_error_text(error));
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return fail(io_error_text(error));
    const std::string name = it->path().filename().native();
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlink(it->path().c_str()) != 0 && errno != ENOENT) return errno_status();
  }
  if (error) return fail(io_error_text(error));
  return {};
}

Status write_owner_only_file(const std::filesystem::path& path, std::string_view content,
                             bool replace) {
  const int how = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  FileDescriptor file(::open(path.c_str(), how, 0600));
  if (file.get() < 0) return errno_status();
  auto written = write_all(file.get(), content.data(), content.size());
  if (written) written = file.close();
  // A new file that could not be written whole is not left behind.
  if (!written && !replace) ::unlink(path.c_str());
  return text_status(written);
}

}  // namespace mendrel::workspace
