/*
 * Runs background work on threads kept in a list, each entry holding its thread and an ended flag
 * under the one mutex. A worker sets its flag and signals the condition variable as its last step;
 * later calls holding the mutex join and drop the flagged entries. Once stopping is set it stays
 * set, and start refuses new work.
 */
#include "platform/worker_set.h"

#include <system_error>

#include "base/worker_stop.h"
#include "platform/shell.h"

namespace mendrel::platform {

WorkerSet::~WorkerSet() {
  // Moving the list out lets the joins run with the mutex free, which a finishing worker needs to
  // set its flag. Moving a std::list keeps the workers' iterators valid.
  std::list<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers = std::move(workers_);
  }
  for (auto& worker : workers) worker.thread.request_stop();
  // Each jthread joins as the list goes.
}

Status WorkerSet::start(Work work) {
  std::lock_guard lock(mutex_);
  if (stopping_) return fail("The application is shutting down.");
  join_ended();
  auto worker = workers_.emplace(workers_.end());
  try {
    // The worker marks itself ended under the lock, so it waits for this assignment.
    worker->thread =
        std::jthread([this, worker, work = std::move(work)](std::stop_token token) mutable {
          {
            base::WorkerStopScope scope(token);
            work(token);
          }
          std::lock_guard ended(mutex_);
          worker->ended = true;
          changed_.notify_all();
        });
  } catch (const std::system_error& error) {
    // The entry has no thread to flag it ended, so leaving it would make stop_and_join wait out
    // its whole limit.
    workers_.erase(worker);
    return fail(error.what());
  }
  return {};
}

bool WorkerSet::stop_and_join(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (auto& worker : workers_) worker.thread.request_stop();
  // The wait releases the mutex so workers can flag themselves; an empty set answers true at once.
  const bool all_ended = changed_.wait_for(lock, limit, [this] {
    for (const auto& worker : workers_) {
      if (!worker.ended) return false;
    }
    return true;
  });
  join_ended();
  return all_ended;
}

std::size_t WorkerSet::running() {
  std::lock_guard lock(mutex_);
  join_ended();
  return workers_.size();
}

void WorkerSet::join_ended() {
  // An ended worker only has to leave its function: joining it takes no time.
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.ended) return false;
    worker.thread.join();
    return true;
  });
}

Result<std::shared_ptr<WorkerSet>> app_workers(App& app) {
  auto workers = app.try_state<WorkerSet>();
  if (!workers) return fail("The application has no worker set.");
  return workers;
}

}  // namespace mendrel::platform
