/*
 * Opens a file once and both checks its type and reads it through that descriptor, so the file
 * checked is the file read.
 */
#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/paths.h"
#include "base/unique_fd.h"

namespace mendrel {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return fail(io_error_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(io_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(kNotRegularFile);
  std::string bytes;
  // The size is only a hint for the allocation; reading goes on until read returns 0, so a file
  // that has grown is still read to its end.
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t read = ::read(file.get(), buffer, sizeof buffer);
    // A signal interrupted the read before any data came; nothing is lost by trying again.
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return fail(io_error_text(errno));
    if (read == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(read));
  }
}

}  // namespace mendrel
