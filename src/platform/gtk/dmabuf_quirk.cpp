#include "platform/gtk/dmabuf_quirk.h"

#include <cstdlib>
#include <filesystem>

namespace mendrel::platform {

// What triggers it: no /dev/dri, as under Xvfb, in a container or in a remote session.
// WebKitGTK's DMA-BUF renderer then paints nothing but the page's background, so the
// web view shares its frames through plain shared memory instead.
// When it can go: once the WebKitGTK the program runs on falls back by itself, which the
// end-to-end suite under Xvfb shows when run without this (its screenshots are blank).
void apply_dmabuf_quirk() {
  std::error_code ignored;
  if (!std::filesystem::exists("/dev/dri", ignored)) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
}

}  // namespace mendrel::platform
