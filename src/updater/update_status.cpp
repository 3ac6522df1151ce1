/*
 * Keeps the one status record consistent while several threads use it. Changes that the page
 * should see go through publish_update_status, which edits and copies under the lock and emits
 * after releasing it. claim_download alone changes the status without an event.
 */
#include "updater/update_status.h"

#include "base/paths.h"

namespace mendrel::updater {

UpdateStatus initial_update_status() {
  return UpdateStatus{};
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
    // The callback runs with the lock held, and the mutex is not recursive, so it must not call
    // anything that takes state.lock.
    change(state.status);
    state.status.current_version = kCurrentVersion;
    copy = state.status;
  }
  Json payload(std::move(copy));
  app.emit(kUpdateStatusEvent, payload);
  return payload;
}

bool claim_download(UpdaterState& state) {
  std::lock_guard hold(state.lock);
  // Test and change share one lock, so of two simultaneous callers only one gets true.
  if (state.status.status == "downloading" || state.status.status == "downloaded") return false;
  state.status.status = "downloading";
  return true;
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
