// The stop request of the background worker running on this thread. The waits deep
// inside a worker (HTTP transfers, child programs, pauses between polls) look at it,
// so a worker asked to stop at exit ends within moments without every layer passing
// a token along. A thread that is no worker is never asked to stop.
#pragma once

#include <chrono>
#include <stop_token>

namespace mendrel::base {

// Whether the worker on this thread has been asked to stop.
bool worker_stop_requested();

// Whether this thread is a worker that can be asked to stop.
bool worker_can_stop();

// Sleeps for `pause`, ending early when the worker is asked to stop; false then.
bool pause_unless_stopped(std::chrono::milliseconds pause);

// Makes `token` the calling thread's stop request for its lifetime.
class WorkerStopScope {
 public:
  explicit WorkerStopScope(std::stop_token token);
  ~WorkerStopScope();
  WorkerStopScope(const WorkerStopScope&) = delete;
  WorkerStopScope& operator=(const WorkerStopScope&) = delete;

 private:
  std::stop_token previous_;
};

}  // namespace mendrel::base
