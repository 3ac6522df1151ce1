// The desktop around the program: the default handlers for links and folders,
// the file manager, and the system clipboard. Clipboard calls need GTK
// initialised with a display and run on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace mendrel::platform {

// Hands a URI to the program registered for its scheme, or for a "file:" URI
// to the one for the file's type. Returns once the program is started.
Status open_uri(const std::string& uri);

// Starts the program at `program` with no arguments, directly (no shell), as a process
// of its own that outlives this one. Returns once it has started.
Status start_detached_program(const std::filesystem::path& program);

// Shows the item at an absolute path selected in the file manager (its
// FileManager1 ShowItems call on the session bus); where no file manager
// answers, opens the parent folder.
Status reveal_in_file_manager(const std::filesystem::path& path);

// Why the clipboard gave nothing: nothing of the asked kind is there, there is no
// clipboard (no display), or what is there could not be converted.
enum class ClipboardFailure { empty, unsupported, conversion };
template <class T>
using ClipboardResult = std::expected<T, ClipboardFailure>;

// Failure texts of the clipboard, as the page receives them.
inline constexpr const char* kClipboardEmpty =
    "The clipboard contents were not available in the requested format or the clipboard is "
    "empty.";
inline constexpr const char* kClipboardUnsupported =
    "The selected clipboard is not supported with the current system configuration.";
inline constexpr const char* kClipboardConversion =
    "The image or the text that was about the be transferred to/from the clipboard could not be "
    "converted to the appropriate format.";
std::string clipboard_failure_text(ClipboardFailure failure);

struct ClipboardImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

ClipboardResult<std::string> clipboard_read_text();
ClipboardResult<ClipboardImage> clipboard_read_image();
Status clipboard_write_text(const std::string& text);

}  // namespace mendrel::platform
