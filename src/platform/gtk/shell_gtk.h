// The real backend of the shell: GTK 3 + WebKitGTK 4.1.
#pragma once

#include "platform/shell.h"

namespace mendrel::platform {

// Builds the application and runs its event loop on this thread until it ends;
// returns the process's exit code. A second launch hands its arguments over to
// the running instance and returns at once, before any window exists.
// With MENDREL_AUTOMATION=1 in the environment the application runs non-unique
// and lets WebKitWebDriver drive its existing view. Applies the DMA-BUF quirk first.
int run_gtk_app(ShellContext context, AppBuilder builder, int argc, char** argv);

}  // namespace mendrel::platform
