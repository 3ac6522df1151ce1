// Handing work over to the desktop: links and folders to their default
// handlers, files to the file manager.
#pragma once

#include <string>

#include "base/result.h"

namespace mendrel {

// Hands a URL or a path, as one value, to the default handler and returns once it
// has been accepted, without waiting for the program. A local path is handed
// over only when it is a folder ("Mendrel only opens folders." otherwise), so
// nothing reached through here ever runs a file.
Status open_with_shell(const std::string& target);

// Shows the path selected in the file manager.
Status reveal_in_explorer(const std::string& path);

}  // namespace mendrel
