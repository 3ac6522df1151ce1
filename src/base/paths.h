// Small helpers shared by every area: wall-clock timestamps, the text forms of
// paths, paths relative to a folder, canonical paths, and error texts.
// SQLite's error text is db::sqlite_error_text (database/sqlite.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace mendrel {

// Milliseconds since 1970-01-01 00:00:00 UTC by the system clock.
Result<std::int64_t> now_millis();
// The same for a given point in time (the clock reading above is this of now()).
Result<std::int64_t> millis_since_epoch(std::chrono::system_clock::time_point time);

// The path as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string path_to_string(const std::filesystem::path& path);
// One component as text, by the same lossy conversion.
std::string path_component_text(const std::string& component);

// Splits a path into components: "/" first for an absolute path, then the names.
// Runs of "/" count as one, a trailing "/" is ignored, "." is dropped except at
// the very start of a relative path, ".." stays in place.
std::vector<std::string> path_components(const std::string& path);

// The components of `path` after those of `base`, joined with "/"; the
// comparison is by whole components, byte for byte ("ws" is no prefix of "ws2").
// Fails with "prefix not found".
Result<std::string> relative_path_in_folder(const std::filesystem::path& base,
                                            const std::filesystem::path& path);

// Absolute, with "." and ".." resolved and every link followed; the path must exist.
Result<std::filesystem::path> canonicalize_path(const std::filesystem::path& path);

// "{system message} (os error {code})" for an OS error, else the error's message.
std::string io_error_text(const std::error_code& error);
std::string io_error_text(int errno_value);

// A failed file operation that keeps the system's error number, for callers that
// decide by it; `text` is io_error_text(code).
struct IoError {
  int code = 0;
  std::string text;
};
using IoStatus = std::expected<void, IoError>;
std::unexpected<IoError> io_failure(int errno_value);
// The text alone, for callers that only report it.
Status text_status(IoStatus status);

}  // namespace mendrel
