// The recycle bin: the freedesktop trash, through GIO.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace mendrel::platform {

// Moves a file or folder to the trash, or answers the service's error text and
// leaves it in place. Never deletes permanently.
Status move_to_trash(const std::filesystem::path& path);

}  // namespace mendrel::platform
