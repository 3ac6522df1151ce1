/*
 * Asks GDK whether its default display is X11; no display means false.
 */
#include "platform/gtk/x11_display.h"

#include <gdk/gdkx.h>

namespace mendrel::platform {

bool running_on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

}  // namespace mendrel::platform
