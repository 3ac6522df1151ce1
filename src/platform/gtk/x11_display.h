// Whether GTK runs on X11 (the global shortcut service needs it). Kept apart:
// the X11 headers define macros (Status, Bool) that clash with ours.
#pragma once

namespace mendrel::platform {

bool running_on_x11();

}  // namespace mendrel::platform
