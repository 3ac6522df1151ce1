// A GLib main loop on a thread of its own, for services that attach to the
// thread-default main context of the thread that starts them.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <thread>

namespace mendrel::testing {

class MainLoopThread {
 public:
  MainLoopThread() {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      g_main_context_push_thread_default(context_);
      ready.set_value();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    started.wait();
  }
  ~MainLoopThread() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  MainLoopThread(const MainLoopThread&) = delete;
  MainLoopThread& operator=(const MainLoopThread&) = delete;

  // Runs `task` on the loop's thread and waits for it.
  void run(std::function<void()> task) {
    std::promise<void> done;
    auto finished = done.get_future();
    struct Call {
      std::function<void()> task;
      std::promise<void>* done;
    };
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          auto* call = static_cast<Call*>(data);
          call->task();
          call->done->set_value();
          delete call;
          return G_SOURCE_REMOVE;
        },
        new Call{std::move(task), &done});
    finished.wait();
  }

 private:
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
};

}  // namespace mendrel::testing
