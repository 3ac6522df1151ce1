// Carrying work over to GTK's main loop, which owns every widget.
#pragma once

#include <chrono>
#include <functional>

#include "base/result.h"

namespace mendrel::platform {

bool on_main_thread();

// Runs the task on the main loop later; callable from any thread.
void post_to_main(std::function<void()> task, int delay_ms = 0);

// Runs the task on the main thread and waits for its result; runs it at once
// when already there. Fails when the loop does not take it within `limit`; the
// task then never runs, so it may refer to the caller's locals.
Status call_on_main(std::function<Status()> task,
                    std::chrono::milliseconds limit = std::chrono::seconds(10));
Result<bool> call_on_main(std::function<Result<bool>()> task,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

// Lets the main loop work until the condition holds or the time is up (main thread only).
bool pump_main_until(const std::function<bool()>& condition, int timeout_ms);

}  // namespace mendrel::platform
