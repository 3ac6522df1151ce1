// The updater's shared state: the status record the page learns everything from,
// the path of the last verified installer, and the one way every change of the
// status is made and published as "app:update-status".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/json_record.h"
#include "config/app_config.h"
#include "platform/shell.h"

namespace mendrel::updater {

using json::Json;

// The running version; the package information compiles in the same text.
inline constexpr const char* kCurrentVersion = config::kVersion;
inline constexpr const char* kUpdateStatusEvent = "app:update-status";

struct UpdateStatus {
  std::optional<std::uint64_t> bytes_per_second;
  std::optional<std::int64_t> checked_at;  // Unix milliseconds
  std::string current_version = kCurrentVersion;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::string> error_message;
  bool has_update = false;
  std::optional<std::string> latest_version;
  std::optional<std::string> published_at;
  std::optional<std::string> release_name;
  std::optional<std::string> release_url;
  // "idle", "checking", "current", "available", "unavailable", "downloading", "downloaded"
  std::string status = "idle";
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> update_percent;

  // `errorMessage` is left out when empty, every other absent value is null.
  static constexpr auto json_fields() {
    using R = UpdateStatus;
    return json::record("UpdateStatus", json::nullable("bytesPerSecond", &R::bytes_per_second),
                        json::nullable("checkedAt", &R::checked_at),
                        json::required("currentVersion", &R::current_version),
                        json::nullable("downloadedBytes", &R::downloaded_bytes),
                        json::optional("errorMessage", &R::error_message),
                        json::required("hasUpdate", &R::has_update),
                        json::nullable("latestVersion", &R::latest_version),
                        json::nullable("publishedAt", &R::published_at),
                        json::nullable("releaseName", &R::release_name),
                        json::nullable("releaseUrl", &R::release_url),
                        json::required("status", &R::status),
                        json::nullable("totalBytes", &R::total_bytes),
                        json::nullable("updatePercent", &R::update_percent));
  }
};

UpdateStatus initial_update_status();

// One per process, shared by the commands and the download thread. The lock is held
// only to change fields or copy them, never around files, the network or events.
struct UpdaterState {
  std::mutex lock;
  UpdateStatus status = initial_update_status();
  // Set only once a download has passed every check of this run.
  std::optional<std::filesystem::path> installer_path;
};

// A copy of the status taken under the lock.
UpdateStatus read_update_status(UpdaterState& state);

// Changes the status under the lock (re-setting the current version), then emits
// the copy as "app:update-status" and answers it.
Json publish_update_status(platform::App& app, UpdaterState& state,
                           const std::function<void(UpdateStatus&)>& change);

// Marks a download as running, without an event (the download announces its own start),
// unless one runs or has finished: answers whether the caller is to start it. Taken
// before the check answers, so a check right after it never starts a second one.
bool claim_download(UpdaterState& state);

// The last step of a verified download: "downloaded" at 100 % with the real count.
Json mark_update_downloaded(platform::App& app, UpdaterState& state,
                            std::optional<std::uint64_t> total, std::uint64_t downloaded);

// Wall-clock Unix milliseconds; 0 for a clock set before 1970.
std::int64_t now_or_zero();

}  // namespace mendrel::updater
