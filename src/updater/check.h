// The release feed check behind `app_check_for_updates`: asks the feed, publishes the
// outcome and starts the download of a newer release's package.
#pragma once

#include <memory>

#include "platform/shell.h"
#include "updater/update_status.h"

namespace mendrel::updater {

inline constexpr const char* kFeedTimeoutText = "Update check exceeded timeout of 20000 ms.";

// Answers the status after the check; a failed feed is reported inside it. While a
// download runs or after one finished it answers the status unchanged and asks nothing.
Result<Json> app_check_for_updates(platform::App& app, const std::shared_ptr<UpdaterState>& state);

}  // namespace mendrel::updater
