// A window-less backend of the shell for tests: windows are plain records,
// events and dialogs are recorded, dialogs answer as scripted, main-thread tasks
// run when drained.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/shell.h"
#include "platform/worker_set.h"

namespace mendrel::platform {

class HeadlessWindow : public Window {
 public:
  explicit HeadlessWindow(WindowConfig config);
  std::string label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status unminimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_fullscreen(bool fullscreen) override;
  Status set_focus() override;
  Status set_decorations(bool decorations) override;
  Status start_dragging() override { return {}; }
  Status start_resizing(WindowEdge edge) override {
    resizing_from = edge;
    return {};
  }
  Status close() override;
  Result<bool> is_visible() override { return visible; }
  Result<bool> is_maximized() override { return maximized; }
  Result<bool> is_fullscreen() override { return fullscreen; }
  Result<bool> is_minimized() override { return minimized; }
  Result<WindowDetails> details() override;
  std::uint32_t add_listener(const std::string& event, std::uint32_t handler_id) override;
  void remove_listener(const std::string& event, std::uint32_t event_id) override;
  // Answers with the next scripted answer; none left answers as a cancel.
  std::optional<std::vector<std::string>> choose_files(const FileDialogRequest& request) override;
  void show_message(const std::string& title, const std::string& message) override;

  WindowConfig config_;
  bool visible = false;
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
  bool focused = false;
  bool decorations = true;
  bool closed = false;
  std::optional<WindowEdge> resizing_from;
  std::map<std::string, std::map<std::uint32_t, std::uint32_t>>
      listeners;  // event -> id -> handler
  std::deque<std::optional<std::vector<std::string>>> file_dialog_answers;  // nothing: cancel
  std::vector<FileDialogRequest> file_dialogs;                              // as asked, in order
  std::vector<std::pair<std::string, std::string>> messages;                // title, message

 private:
  std::uint32_t next_listener_id_ = 1;
};

struct EmittedEvent {
  std::string name;
  Json payload;
};

struct CallOutcome {
  bool ok = false;
  std::string json_text;  // the resolved JSON text when ok
  Json error;             // the rejection value otherwise
};

// An answer that may come later, from a worker; the first one counts.
template <class Answer>
class PendingAnswer {
 public:
  void answer(Answer answer) {
    std::lock_guard lock(mutex_);
    if (answer_) return;
    answer_ = std::move(answer);
    answered_.notify_all();
  }
  std::optional<Answer> outcome() {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  // Waits up to `limit` for the answer; true once answered.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return answered_.wait_for(lock, limit, [this] { return answer_.has_value(); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<Answer> answer_;
};

// A call whose answer may come later, from a worker.
using PendingCall = PendingAnswer<CallOutcome>;

class HeadlessApp : public App {
 public:
  HeadlessApp(ShellContext context, AppBuilder builder, std::filesystem::path data_dir);
  // Stops and joins the managed worker set first, if any.
  ~HeadlessApp() override;

  void emit(const std::string& event, const Json& payload) override;
  std::shared_ptr<Window> get_window(const std::string& label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  const ShellContext& context() const override { return context_; }
  void exit(int code) override { exit_code = code; }
  void run_on_main(std::function<void()> task) override;
  void run_on_main_after(int milliseconds, std::function<void()> task) override;
  Result<std::filesystem::path> app_data_dir() override { return data_dir_; }
  std::string shell_version() const override { return "headless"; }
  Status register_shortcut(const std::string& accelerator) override;
  Status unregister_shortcut(const std::string& accelerator) override;
  bool is_shortcut_registered(const std::string& accelerator) override;

  // Creates the configured windows and runs the setup hook, as the first loop event does.
  Status start();
  // Calls a command as the page of `window_label` would, and waits for its answer
  // (running main-thread tasks meanwhile).
  CallOutcome invoke(const std::string& command, Json args,
                     const std::string& window_label = "main");
  // The same without waiting: a command on a worker answers later.
  std::shared_ptr<PendingCall> begin_invoke(const std::string& command, Json args,
                                            const std::string& window_label = "main");
  // Serves a custom-scheme request and waits for its answer (running main-thread
  // tasks meanwhile); nothing when no handler serves the scheme.
  std::optional<SchemeResponse> request(const std::string& scheme, SchemeRequest request);
  // The same without waiting. As in the shell, the answer is handed over on the main
  // thread: it arrives when the queued tasks run (drain).
  std::shared_ptr<PendingAnswer<SchemeResponse>> begin_request(const std::string& scheme,
                                                               const SchemeRequest& request);
  // Runs queued main-thread tasks (delayed ones included).
  void drain();
  std::vector<EmittedEvent> take_events();
  void press_shortcut(const std::string& accelerator);

  std::optional<int> exit_code;
  std::vector<std::string> shortcuts;

 private:
  // Waits for the answer, running main-thread tasks meanwhile.
  template <class Answer>
  Answer wait_draining(PendingAnswer<Answer>& pending) {
    while (!pending.wait(std::chrono::milliseconds(10))) drain();
    return *pending.outcome();
  }

  ShellContext context_;
  AppBuilder builder_;
  std::filesystem::path data_dir_;
  std::map<std::string, std::shared_ptr<HeadlessWindow>> windows_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::vector<EmittedEvent> events_;
};

}  // namespace mendrel::platform
