// Background work with one owner. Every thread the program starts for work that
// waits (the network, a child program, the disk, a keyring) runs in the
// application's worker set, held as managed state: each worker gets a stop token,
// also seen by the waits inside it (base/worker_stop.h), and the exit hook asks
// them all to stop and joins them. No worker is ever detached.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/result.h"

namespace mendrel::platform {

class App;

class WorkerSet {
 public:
  using Work = std::move_only_function<void(std::stop_token)>;

  WorkerSet() = default;
  // Stops and joins every worker, however long they take.
  ~WorkerSet();
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Runs `work` on a thread of its own. Fails once the set is stopping, or when the
  // system gives no thread.
  Status start(Work work);

  // Asks every worker to stop, takes no new one, and joins those that end within
  // `limit`: false when one still runs then (the process's end ends it).
  bool stop_and_join(std::chrono::milliseconds limit);

  // Workers started and not yet ended.
  std::size_t running();

 private:
  struct Worker {
    std::jthread thread;
    bool ended = false;
  };
  void join_ended();  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Worker> workers_;
  bool stopping_ = false;
};

// How long the exit hook waits for the workers.
inline constexpr std::chrono::milliseconds kWorkerExitLimit{2000};

// The application's worker set, or a failure when none is managed.
Result<std::shared_ptr<WorkerSet>> app_workers(App& app);

}  // namespace mendrel::platform
