/*
 * Moves one entry to the desktop's trash through GIO, blocking the caller until it ends.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>

#include "base/glib_handle.h"

namespace mendrel::platform {

Status move_to_trash(const std::filesystem::path& path) {
  base::ObjectHandle<GFile> file(g_file_new_for_path(path.c_str()));
  // GLib needs this null beforehand; a failure fills it.
  GError* error = nullptr;
  if (g_file_trash(file.get(), nullptr, &error)) return {};
  return fail(base::take_error_message(error, "Unable to move the entry to the trash."));
}

}  // namespace mendrel::platform
