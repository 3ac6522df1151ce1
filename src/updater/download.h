// The package download: streamed into "{data folder}/updates/{name}.part" while its
// SHA-256 is computed, kept under its name only when its size and digest match what
// the feed published, with progress published after every piece of up to 64 KiB.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell.h"
#include "updater/release_feed.h"
#include "updater/update_status.h"

namespace mendrel::updater {

inline constexpr const char* kNoPublishedDigest =
    "The update installer has no published SHA-256 digest.";
inline constexpr const char* kDigestMismatch =
    "The downloaded update installer does not match its published SHA-256 digest.";

// Appends the name with every character other than ASCII letters, digits, space and
// "()-._" replaced by one "_".
void sanitize_update_file_name(std::string_view name, std::string& out);

// The file name a package is kept under: sanitised, trimmed, else "mendrel-update".
std::string installer_file_name(std::string_view asset_name);

// The whole download; the outcome is published in the state ("downloaded" with the
// installer path recorded, or "unavailable" with the reason).
void download_update(platform::App& app, UpdaterState& state, const std::filesystem::path& data_dir,
                     const InstallerChoice& choice);

// Runs download_update on the application's worker set; a worker that cannot start
// makes the status "unavailable" with the reason.
void start_update_download(platform::App& app, std::shared_ptr<UpdaterState> state,
                           std::filesystem::path data_dir, InstallerChoice choice);

}  // namespace mendrel::updater
