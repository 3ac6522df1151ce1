#include "platform/main_thread.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace mendrel::platform {
namespace {

// What a posted call and its caller share. A call its caller gave up on is never
// run: its task may still refer to the caller's locals, long gone by then.
template <class T>
struct PostedCall {
  std::mutex mutex;
  std::condition_variable changed;
  enum class Stage { queued, running, done, abandoned } stage = Stage::queued;
  std::function<Result<T>()> task;
  std::optional<Result<T>> result;
};

template <class T>
Result<T> call_on_main_impl(std::function<Result<T>()> task, std::chrono::milliseconds limit) {
  if (on_main_thread()) return task();
  using Stage = typename PostedCall<T>::Stage;
  auto call = std::make_shared<PostedCall<T>>();
  call->task = std::move(task);
  // The task is let go on the main thread, where what it holds was made to live.
  post_to_main([call] {
    {
      std::lock_guard lock(call->mutex);
      if (call->stage == Stage::abandoned) {
        call->task = nullptr;
        return;
      }
      call->stage = Stage::running;
    }
    auto result = call->task();
    call->task = nullptr;
    std::lock_guard lock(call->mutex);
    call->result.emplace(std::move(result));
    call->stage = Stage::done;
    call->changed.notify_all();
  });
  std::unique_lock lock(call->mutex);
  // Once running the task finishes on the main thread: waiting on it then is safe.
  if (!call->changed.wait_for(lock, limit, [&] { return call->stage != Stage::queued; })) {
    call->stage = Stage::abandoned;
    return fail("the window did not answer");
  }
  call->changed.wait(lock, [&] { return call->stage == Stage::done; });
  return std::move(*call->result);
}

}  // namespace

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

void post_to_main(std::function<void()> task, int delay_ms) {
  auto* boxed = new std::function<void()>(std::move(task));
  auto run = [](gpointer data) -> gboolean {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
  };
  auto destroy = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
  if (delay_ms > 0) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay_ms), run, boxed, destroy);
  } else {
    g_main_context_invoke_full(g_main_context_default(), G_PRIORITY_DEFAULT, run, boxed, destroy);
  }
}

Status call_on_main(std::function<Status()> task, std::chrono::milliseconds limit) {
  return call_on_main_impl<void>(std::move(task), limit);
}

Result<bool> call_on_main(std::function<Result<bool>()> task, std::chrono::milliseconds limit) {
  return call_on_main_impl<bool>(std::move(task), limit);
}

bool pump_main_until(const std::function<bool()>& condition, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

}  // namespace mendrel::platform
