// `app_install_update`: starts the verified package of this run and ends the
// application 250 ms later.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/shell.h"
#include "updater/update_status.h"

namespace mendrel::updater {

inline constexpr const char* kNothingToInstall = "No downloaded update is ready to install.";
inline constexpr const char* kInstallerGone =
    "The downloaded update installer is no longer available.";
inline constexpr int kExitDelayMs = 250;

// An AppImage is made executable for its owner and started itself; every other
// package goes to the desktop's default handler for its type.
Status start_installer(const std::filesystem::path& installer);

// Answers the unchanged "downloaded" status once the installer started.
Result<Json> app_install_update(platform::App& app, UpdaterState& state);

}  // namespace mendrel::updater
