/*
 * Keeps one stop token per thread, which a scope object installs and restores and the queries and
 * the pause read.
 */
#include "base/worker_stop.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace mendrel::base {
namespace {

// The default token has no stop state, so both queries answer false outside a scope.
thread_local std::stop_token current_token;

}  // namespace

bool worker_stop_requested() {
  return current_token.stop_requested();
}

bool worker_can_stop() {
  return current_token.stop_possible();
}

bool pause_unless_stopped(std::chrono::milliseconds pause) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Nothing notifies `woken`, and the constant false predicate outlasts spurious wake-ups, so only
  // a stop request or the elapsed time ends the wait.
  woken.wait_for(lock, current_token, pause, [] { return false; });
  return !current_token.stop_requested();
}

WorkerStopScope::WorkerStopScope(std::stop_token token)
    : previous_(std::exchange(current_token, std::move(token))) {}

WorkerStopScope::~WorkerStopScope() {
  current_token = std::move(previous_);
}

}  // namespace mendrel::base
