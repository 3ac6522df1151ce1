#include "platform/main_thread.h"

#include <glib.h>

#include <chrono>
#include <future>
#include <memory>

namespace mendrel::platform {
namespace {

template <class T>
Result<T> call_on_main_impl(std::function<Result<T>()> task) {
  if (on_main_thread()) return task();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  post_to_main([promise, task = std::move(task)] { promise->set_value(task()); });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    return fail("the window did not answer");
  }
  return future.get();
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

Status call_on_main(std::function<Status()> task) {
  return call_on_main_impl<void>(std::move(task));
}

Result<bool> call_on_main(std::function<Result<bool>()> task) {
  return call_on_main_impl<bool>(std::move(task));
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
