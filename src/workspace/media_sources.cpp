/*
 * An open descriptor or an open SQLite blob is wrapped as a ByteSource that reads ranges on demand
 * and holds its handle until it is destroyed. On disk the order is open first, then ask the
 * descriptor where it really leads, then judge that place. What was judged is thus the very object
 * used afterwards, even if the path has since been pointed elsewhere.
 */
#include "workspace/media_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "base/paths.h"
#include "workspace/containment.h"

namespace mendrel::workspace {
namespace {

// The size is the one measured at opening and is not refreshed. Copying is deleted because two
// copies would close the same descriptor twice.
class FileSource final : public base::ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }

  // Answers exactly length bytes or an error. pread may give less than asked: if 60 of 100 bytes
  // arrive, the next round asks for 40 at offset + 60. It also leaves the descriptor's own
  // position alone, so ranges can be read in any order. A length of 0 returns an empty string
  // without a system call.
  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    std::string bytes(length, '\0');
    std::uint64_t done = 0;
    while (done < length) {
      ssize_t got =
          ::pread(fd_, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(io_error_text(errno));
      // The file shrank after it was opened: its announced length cannot be served.
      if (got == 0) return fail("failed to fill whole buffer");
      done += static_cast<std::uint64_t>(got);
    }
    return bytes;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

// Owns the connection together with the blob, since a blob handle is usable only while its
// connection is open. The destructor body closes the blob before the members are destroyed, so the
// connection goes last.
class BlobSource final : public base::ByteSource {
 public:
  BlobSource(db::Connection connection, sqlite3_blob* blob)
      : connection_(std::move(connection)), blob_(blob) {}
  ~BlobSource() override { sqlite3_blob_close(blob_); }
  BlobSource(const BlobSource&) = delete;
  BlobSource& operator=(const BlobSource&) = delete;

  std::uint64_t size() const override {
    return static_cast<std::uint64_t>(sqlite3_blob_bytes(blob_));
  }

  // No loop is needed: SQLite either fills the whole range or fails, and a range that passes the
  // end of the blob is an error, not a short read.
  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    std::string bytes(length, '\0');
    if (sqlite3_blob_read(blob_, bytes.data(), static_cast<int>(length),
                          static_cast<int>(offset)) != SQLITE_OK) {
      return fail(db::sqlite_error_text(connection_.get()));
    }
    return bytes;
  }

 private:
  db::Connection connection_;
  sqlite3_blob* blob_;
};

}  // namespace

Result<std::filesystem::path> opened_path(int fd) {
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length < 0) return fail(io_error_text(errno));
  // readlink writes no terminating zero, so the string is built from the length it returned.
  return std::filesystem::path(std::string(target, static_cast<std::size_t>(length)));
}

Result<std::shared_ptr<base::ByteSource>> open_file_source(
    const std::filesystem::path& path,
    const std::function<Result<bool>(const std::filesystem::path&)>& still_allowed) {
  // UniqueFd closes the descriptor on each early return below; release() at the end hands that
  // duty to FileSource.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(io_error_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(io_error_text(errno));
  // Opening a folder for reading succeeds on Linux, so the type must be tested here. Pipes and
  // devices are refused too, with the same "is a directory" error.
  if (!S_ISREG(info.st_mode)) return fail(io_error_text(EISDIR));
  auto real_path = opened_path(file.get());
  if (!real_path) return fail(real_path.error());
  auto allowed = still_allowed(*real_path);
  if (!allowed) return fail(allowed.error());
  if (!*allowed) return fail("Asset not found.");
  return std::make_shared<FileSource>(file.release(), static_cast<std::uint64_t>(info.st_size));
}

// O_DIRECTORY makes the open fail on anything but a folder. Callers should create files relative
// to the returned descriptor, which stays on the checked folder even if its path is later
// replaced.
Result<OpenFolder> open_folder_in_workspace(const AppState& state,
                                            const std::filesystem::path& folder) {
  UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() < 0) return fail(io_error_text(errno));
  auto real_path = opened_path(handle.get());
  if (!real_path) return fail(real_path.error());
  auto inside = is_inside_workspace_folders(state, *real_path);
  if (!inside) return fail(inside.error());
  if (!*inside) return fail("Asset path is outside the current workspace.");
  return OpenFolder{std::move(handle), std::move(*real_path)};
}

Result<std::shared_ptr<base::ByteSource>> open_database_asset_source(const AppState& state,
                                                                         std::int64_t row_id) {
  auto connection = open_database_connection(state);
  if (!connection) return fail(connection.error());
  sqlite3_blob* blob = nullptr;
  if (sqlite3_blob_open(connection->get(), "main", "virtual_workspace_assets", "binary_content",
                        row_id, 0, &blob) != SQLITE_OK) {
    // The message is copied before the blob is closed, because closing can replace the
    // connection's last error. Closing a null blob does nothing, so this works even if no handle
    // was made.
    std::string text = db::sqlite_error_text(connection->get());
    sqlite3_blob_close(blob);
    return fail(text);
  }
  return std::make_shared<BlobSource>(std::move(*connection), blob);
}

}  // namespace mendrel::workspace
