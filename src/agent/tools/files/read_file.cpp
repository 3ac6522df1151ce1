/*
 * Reads one workspace text file, from disk or from the database workspace, and returns a window of
 * its lines as JSON. A disk path is first resolved inside the root, then the file is opened,
 * measured, read under a byte limit and checked as text; a database entry arrives as a string and
 * skips those steps. Both then share the same line splitting and window arithmetic. The split
 * lines are views into the text, so the text has to outlive them.
 */
#include "agent/tools/files/read_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agent/tools/files/database_files.h"
#include "agent/tools/files/workspace_paths.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace mendrel::agent::tools {
namespace {

// Used both for the measured size and for the bytes actually read, so the two refusals read the
// same.
constexpr std::string_view kTooLarge = "File is too large for Mendrel Agent read_file.";

}  // namespace

// The extra byte lets a file of exactly the expected size reach its end without growing the
// buffer. With expected 10 and limit 100 the buffer starts at 11 bytes and, if data keeps coming,
// grows to 22, 44, 88 and then 101. A result longer than `limit` is how the caller learns that the
// file is too large.
Result<std::string> read_at_most(int fd, std::size_t expected, std::size_t limit) {
  std::string bytes(std::min(expected, limit) + 1, '\0');
  std::size_t filled = 0;
  while (filled <= limit) {
    if (filled == bytes.size()) bytes.resize(std::min(bytes.size() * 2, limit + 1));
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(io_error_text(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

Result<std::string> read_tool_text_file(const std::filesystem::path& path) {
  // Non-blocking, so a FIFO met by a walk cannot hold the turn.
  base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return fail(io_error_text(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(io_error_text(errno));
  // The type comes from the open descriptor, not from the path, so it describes the very file that
  // is read below.
  if (!S_ISREG(info.st_mode)) return fail("read_file path must point to a file.");
  if (static_cast<std::uint64_t>(info.st_size) > kMaxToolTextBytes)
    return fail(std::string(kTooLarge));
  auto bytes = read_at_most(file.get(), static_cast<std::size_t>(info.st_size), kMaxToolTextBytes);
  if (!bytes) return bytes;
  // The file may have grown since it was measured.
  if (bytes->size() > kMaxToolTextBytes) return fail(std::string(kTooLarge));
  if (!text::is_utf8_allowing_nul(*bytes)) return fail("stream did not contain valid UTF-8");
  // NUL is valid UTF-8, so it passes the check above and is refused here with its own message.
  if (std::memchr(bytes->data(), '\0', bytes->size()) != nullptr) {
    return fail("file appears to be binary");
  }
  return bytes;
}

// "a\r\n\nb" gives "a", "" and "b"; empty text gives no lines. A CR at the very end, with no LF
// after it, stays in the line.
std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    auto line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

Result<Json> read_file_tool(const Json& input, const ToolContext& context, const AppState& state) {
  auto path = required_trimmed_text(input, "path");
  if (!path) return fail(path.error());
  const auto offset = count(input, {"offset"}).value_or(0);
  const auto limit = count(input, {"limit"});

  std::string file_path;
  std::string text;
  switch (workspace_kind(context)) {
    case WorkspaceKind::kDatabase: {
      auto workspace_id = database_root_workspace_id(context);
      if (!workspace_id) return fail(workspace_id.error());
      auto entry = read_agent_db_file(state, *workspace_id, *path);
      if (!entry) return fail(entry.error());
      file_path = agent_db_entry_path(entry->id);
      text = std::move(entry->content);
      break;
    }
    case WorkspaceKind::kFilesystem: {
      auto root = filesystem_tool_root(context);
      if (!root) return fail(root.error());
      auto file = resolve_read_tool_path(*root, *path);
      if (!file) return fail(file.error());
      auto read = read_tool_text_file(*file);
      if (!read) return fail(read.error());
      file_path = path_to_string(*file);
      text = std::move(*read);
      break;
    }
    case WorkspaceKind::kNone:
      return fail("read_file requires an active workspace.");
  }

  const auto lines = split_text_lines(text);
  const std::uint64_t total = lines.size();
  // An offset past the end is cut to the total, which gives empty content and zero lines.
  // Comparing the limit with what is left, before adding, keeps a huge limit from overflowing:
  // with 10 lines and offset 8, limit 5 ends at 10 and limit 1 ends at 9.
  const std::uint64_t start = std::min(offset, total);
  const std::uint64_t end = !limit || *limit >= total - start ? total : start + *limit;
  std::string content;
  // LF goes between lines and not after the last, so CRLF text comes back with plain LF.
  for (auto index = start; index < end; ++index) {
    if (index > start) content.push_back('\n');
    content.append(lines[index]);
  }
  return Json{{"file",
               {{"content", std::move(content)},
                {"filePath", std::move(file_path)},
                {"numLines", end - start},
                {"startLine", start},
                {"totalLines", total}}},
              {"type", "text"}};
}

}  // namespace mendrel::agent::tools
