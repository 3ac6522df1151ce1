#include "updater/update_status.h"

#include "base/paths.h"

namespace mendrel::updater {
namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

UpdateStatus initial_update_status() {
  return UpdateStatus{};
}

Json update_status_to_json(const UpdateStatus& status) {
  Json object = {
      {"bytesPerSecond", or_null(status.bytes_per_second)},
      {"checkedAt", or_null(status.checked_at)},
      {"currentVersion", status.current_version},
      {"downloadedBytes", or_null(status.downloaded_bytes)},
      {"hasUpdate", status.has_update},
      {"latestVersion", or_null(status.latest_version)},
      {"publishedAt", or_null(status.published_at)},
      {"releaseName", or_null(status.release_name)},
      {"releaseUrl", or_null(status.release_url)},
      {"status", status.status},
      {"totalBytes", or_null(status.total_bytes)},
      {"updatePercent", or_null(status.update_percent)},
  };
  if (status.error_message) object["errorMessage"] = *status.error_message;
  return object;
}

UpdateStatus read_update_status(UpdaterState& state) {
  std::lock_guard hold(state.lock);
  return state.status;
}

Json publish_update_status(platform::App& app, UpdaterState& state,
                           const std::function<void(UpdateStatus&)>& change) {
  UpdateStatus copy;
  {
    std::lock_guard hold(state.lock);
    change(state.status);
    state.status.current_version = kCurrentVersion;
    copy = state.status;
  }
  Json payload = update_status_to_json(copy);
  app.emit(kUpdateStatusEvent, payload);
  return payload;
}

Json mark_update_downloaded(platform::App& app, UpdaterState& state,
                            std::optional<std::uint64_t> total, std::uint64_t downloaded) {
  return publish_update_status(app, state, [&](UpdateStatus& status) {
    status.status = "downloaded";
    status.update_percent = 100;
    status.bytes_per_second.reset();
    status.downloaded_bytes = downloaded;
    status.total_bytes = total;
    status.error_message.reset();
    status.has_update = true;
  });
}

std::int64_t now_or_zero() {
  return now_millis().value_or(0);
}

}  // namespace mendrel::updater
