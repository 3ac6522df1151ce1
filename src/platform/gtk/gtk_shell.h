// Internals of the GTK + WebKitGTK backend, shared by its source files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "platform/shell.h"

namespace mendrel::platform {

class GtkShellApp;

class GtkShellWindow : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(GtkShellApp& app, WindowConfig config);
  ~GtkShellWindow() override;

  // Builds the widgets and starts loading the page (main thread).
  Status build();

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
  Status start_dragging() override;
  Status start_resizing(WindowEdge edge) override;
  Status close() override;
  Result<bool> is_visible() override;
  Result<bool> is_maximized() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_minimized() override;
  Result<WindowDetails> details() override;
  // Main thread only, as the page's calls come.
  std::uint32_t add_listener(const std::string& event, std::uint32_t handler_id) override;
  void remove_listener(const std::string& event, std::uint32_t event_id) override;
  std::optional<std::vector<std::string>> choose_files(const FileDialogRequest& request) override;
  void show_message(const std::string& title, const std::string& message) override;

  // Main thread only.
  bool destroyed() const { return window_ == nullptr; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }
  void deliver_event(const std::string& event, const Json& payload);
  // The same with the payload already written as JSON text.
  void deliver_event_text(const std::string& event, const std::string& payload_json);
  bool is_own_page() const;

 private:
  Status with_window(const std::function<Status(GtkWindow*)>& action);
  Result<bool> window_state(GdkWindowState flag);
  void on_destroyed();
  void notify(WindowEventKind kind);
  // Hands a close request to the page when the page listens for it.
  bool ask_page_to_close();
  void on_web_process_ended(WebKitWebProcessTerminationReason reason);
  // Installs the channel's scripts in the view's content and takes the calls they post.
  void open_page_channel(WebKitUserContentManager* content);
  static void handle_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  GtkShellApp& app_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GdkRectangle last_geometry_{};
  std::map<std::string, std::map<std::uint32_t, std::uint32_t>>
      listeners_;  // event -> id -> handler
  std::uint32_t next_event_id_ = 1;
  bool close_confirmed_ = false;
  std::vector<std::int64_t> page_restarts_;  // monotonic times in microseconds

  friend class GtkShellApp;
  friend struct WindowSignals;
};

class GtkShellApp : public App {
 public:
  GtkShellApp(ShellContext context, AppBuilder builder);

  int run(int argc, char** argv);

  void emit(const std::string& event, const Json& payload) override;
  std::shared_ptr<Window> get_window(const std::string& label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  const ShellContext& context() const override { return context_; }
  void exit(int code) override;
  void run_on_main(std::function<void()> task) override;
  void run_on_main_after(int milliseconds, std::function<void()> task) override;
  Result<std::filesystem::path> app_data_dir() override;
  std::string shell_version() const override;
  Status register_shortcut(const std::string& accelerator) override;
  Status unregister_shortcut(const std::string& accelerator) override;
  bool is_shortcut_registered(const std::string& accelerator) override;

  // Used by the windows (main thread).
  const AppBuilder& builder() const { return builder_; }
  WebKitWebContext* web_context() const { return web_context_; }
  bool automation() const { return automation_; }
  std::string app_origin() const { return context_.app_scheme + "://localhost/"; }
  void handle_invocation(Invocation& call);
  void window_destroyed(const std::string& label);
  void fire_shortcut(const std::string& accelerator);

 private:
  void register_schemes();
  void on_first_launch();
  void fatal(const std::string& message);

  ShellContext context_;
  AppBuilder builder_;
  GtkApplication* application_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  bool started_ = false;
  std::optional<int> exit_code_;
  std::map<std::string, std::shared_ptr<GtkShellWindow>> windows_;
  SchemeHandler page_handler_;
  std::mutex shortcuts_mutex_;
  std::map<std::string, std::string> shortcuts_;  // service form -> accelerator as given

  friend struct AppSignals;
};

// A value of an event's script as JSON text; invalid UTF-8 becomes U+FFFD.
std::string event_payload_json(const Json& value);

// The accelerator in the form keybinder parses ("<Control>q"), or the refusal.
Result<std::string> to_keybinder_accelerator(std::string_view accelerator);

}  // namespace mendrel::platform
