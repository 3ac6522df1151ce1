/*
 * Stands in for the graphical shell with plain records in memory. Window calls set flags, while
 * the app keeps windows by label and queues main-thread tasks until drain runs them. Commands and
 * scheme requests go to the builder's handlers, and their answers come back through a shared
 * pending object that a worker may fill later. The mutex guards the task queue and the recorded
 * events only, so windows and shortcuts belong on one thread.
 */
#include "platform/headless/shell_headless.h"

#include <algorithm>

namespace mendrel::platform {

// The flags read config_, not the parameter, which has been moved from by then; this relies on
// config_ being declared before them.
HeadlessWindow::HeadlessWindow(WindowConfig config)
    : config_(std::move(config)), visible(config_.visible), decorations(config_.decorations) {}

Status HeadlessWindow::show() {
  visible = true;
  minimized = false;
  return {};
}
Status HeadlessWindow::hide() {
  visible = false;
  return {};
}
Status HeadlessWindow::minimize() {
  minimized = true;
  return {};
}
Status HeadlessWindow::unminimize() {
  minimized = false;
  return {};
}
Status HeadlessWindow::maximize() {
  maximized = true;
  return {};
}
Status HeadlessWindow::unmaximize() {
  maximized = false;
  return {};
}
Status HeadlessWindow::set_fullscreen(bool value) {
  fullscreen = value;
  return {};
}
Status HeadlessWindow::set_focus() {
  focused = true;
  return {};
}
Status HeadlessWindow::set_decorations(bool value) {
  decorations = value;
  return {};
}
// The record stays in the app's map, but get_window skips it from now on, which frees its label
// for a new window.
Status HeadlessWindow::close() {
  closed = true;
  visible = false;
  return {};
}

Result<WindowDetails> HeadlessWindow::details() {
  return WindowDetails{config_.title, decorations,   config_.resizable, focused, 1,
                       config_.width, config_.height};
}

// Ids count up across all events: a first listener on one event gets 1, the next on another event
// gets 2. Removal therefore needs the same event name as well as the id.
std::uint32_t HeadlessWindow::add_listener(const std::string& event, std::uint32_t handler_id) {
  const auto event_id = next_listener_id_++;
  listeners[event][event_id] = handler_id;
  return event_id;
}

void HeadlessWindow::remove_listener(const std::string& event, std::uint32_t event_id) {
  if (auto found = listeners.find(event); found != listeners.end()) found->second.erase(event_id);
}

std::optional<std::vector<std::string>> HeadlessWindow::choose_files(
    const FileDialogRequest& request) {
  file_dialogs.push_back(request);
  std::optional<std::vector<std::string>> answer;
  if (!file_dialog_answers.empty()) {
    // A scripted entry may itself be empty, meaning a cancel, so it is used up like any other
    // answer.
    answer.swap(file_dialog_answers.front());
    file_dialog_answers.pop_front();
  }
  return answer;
}

void HeadlessWindow::show_message(const std::string& title, const std::string& message) {
  messages.emplace_back(title, message);
}

HeadlessApp::HeadlessApp(ShellContext context, AppBuilder builder, std::filesystem::path data_dir)
    : context_(std::move(context)), builder_(std::move(builder)), data_dir_(std::move(data_dir)) {}

void HeadlessApp::emit(const std::string& event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({event, payload});
}

std::shared_ptr<Window> HeadlessApp::get_window(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end() || found->second->closed) return nullptr;
  return found->second;
}

Result<std::shared_ptr<Window>> HeadlessApp::create_window(const WindowConfig& config) {
  if (auto existing = get_window(config.label)) {
    return fail("a webview with label `" + config.label + "` already exists");
  }
  auto window = std::make_shared<HeadlessWindow>(config);
  // Replaces the entry of a closed window with the same label; holders of the old pointer keep the
  // old record.
  windows_[config.label] = window;
  return std::shared_ptr<Window>(window);
}

HeadlessApp::~HeadlessApp() {
  // Workers refer to this app: they end before it goes.
  if (auto workers = try_state<WorkerSet>()) workers->stop_and_join(std::chrono::minutes(1));
}

void HeadlessApp::run_on_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

// The delay is ignored and queue order decides: a task delayed by 500 ms still runs before one
// queued after it.
void HeadlessApp::run_on_main_after(int, std::function<void()> task) {
  run_on_main(std::move(task));
}

Status HeadlessApp::register_shortcut(const std::string& accelerator) {
  if (is_shortcut_registered(accelerator)) return fail("shortcut already registered");
  shortcuts.push_back(accelerator);
  return {};
}

Status HeadlessApp::unregister_shortcut(const std::string& accelerator) {
  std::erase(shortcuts, accelerator);
  return {};
}

bool HeadlessApp::is_shortcut_registered(const std::string& accelerator) {
  return std::ranges::find(shortcuts, accelerator) != shortcuts.end();
}

// Stops at the first window that fails, leaving earlier ones in place. Setup runs last, so it can
// look up the configured windows.
Status HeadlessApp::start() {
  for (const auto& config : context_.windows) {
    if (!config.create) continue;
    if (auto created = create_window(config); !created) return fail(created.error());
  }
  if (builder_.setup) return builder_.setup(*this);
  return {};
}

std::shared_ptr<PendingCall> HeadlessApp::begin_invoke(const std::string& command, Json args,
                                                       const std::string& label) {
  auto pending = std::make_shared<PendingCall>();
  Invocation call;
  call.command = command;
  call.args = std::move(args);
  // Null when the label is unknown or its window is closed; the command is still called.
  call.window = get_window(label);
  call.app = this;
  // Both callbacks share ownership of the pending answer, so a worker can still use them after
  // this function has returned.
  call.resolve = [pending](std::string text) { pending->answer({true, std::move(text), Json()}); };
  call.reject = [pending](Json value) { pending->answer({false, "", std::move(value)}); };
  // A handler returning false means it does not know the command. Should it have answered anyway,
  // that first answer stands.
  if (!builder_.invoke_handler || !builder_.invoke_handler(call)) {
    pending->answer({false, "", "Command " + command + " not found"});
  }
  return pending;
}

CallOutcome HeadlessApp::invoke(const std::string& command, Json args, const std::string& label) {
  auto pending = begin_invoke(command, std::move(args), label);
  // An answer given at once returns without draining, so tasks the command queued stay there until
  // the next drain.
  if (auto outcome = pending->outcome()) return *outcome;
  // A command on a worker answers when its work is done.
  return wait_draining(*pending);
}

std::shared_ptr<PendingAnswer<SchemeResponse>> HeadlessApp::begin_request(
    const std::string& scheme, const SchemeRequest& request) {
  for (const auto& [name, handler] : builder_.schemes) {
    if (name != scheme) continue;
    auto pending = std::make_shared<PendingAnswer<SchemeResponse>>();
    // The callback may run on a worker, so it only queues the answer. It holds a plain pointer to
    // this app, which must outlive it.
    handler(*this, request, [this, pending](SchemeResponse answer) {
      run_on_main([pending, answer = std::move(answer)] { pending->answer(answer); });
    });
    return pending;
  }
  return nullptr;
}

std::optional<SchemeResponse> HeadlessApp::request(const std::string& scheme,
                                                   SchemeRequest request) {
  auto pending = begin_request(scheme, request);
  if (!pending) return std::nullopt;
  // Without this, even an immediate answer would sit in the queue until the first 10 ms wait had
  // run out.
  drain();  // an answer given at once waits there
  return wait_draining(*pending);
}

void HeadlessApp::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      // The task is moved out and the lock released before it runs, so it may call run_on_main or
      // emit itself. Tasks it adds run in this same drain; one that always queues itself again
      // would keep the loop from ending.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

std::vector<EmittedEvent> HeadlessApp::take_events() {
  std::lock_guard lock(mutex_);
  // Leaves the list empty, so a second call returns only events emitted since.
  return std::exchange(events_, {});
}

void HeadlessApp::press_shortcut(const std::string& accelerator) {
  if (builder_.global_shortcut && is_shortcut_registered(accelerator)) {
    (*builder_.global_shortcut)(*this, accelerator);
  }
}

}  // namespace mendrel::platform
