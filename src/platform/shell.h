// The web-view application shell: the one seam between the program and the
// windowing system. The GTK + WebKitGTK backend (platform/gtk) is the real one;
// the headless backend (platform/headless) drives the same contract in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/result.h"

namespace mendrel::platform {

using Json = nlohmann::json;

struct HttpHeader {
  std::string name;
  std::string value;
};

// A request to a custom URI scheme; it arrives on the main thread.
struct SchemeRequest {
  std::string method = "GET";
  std::string url;  // the full URL as the page asked for it
  std::vector<HttpHeader> headers;
};

struct SchemeResponse {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::string body;
};

// Answers one custom-scheme request, once, from any thread; the shell finishes the
// request on the main thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

class App;
// Serves one request of a custom scheme, with the application it belongs to: at
// once, or later from a worker when the answer waits on the network.
using SchemeHandler = std::function<void(App&, const SchemeRequest&, SchemeResponder)>;

// A handler for a scheme whose answers take no waiting.
inline SchemeHandler answering_at_once(
    std::function<SchemeResponse(App&, const SchemeRequest&)> serve) {
  return
      [serve = std::move(serve)](App& app, const SchemeRequest& request,
                                 const SchemeResponder& respond) { respond(serve(app, request)); };
}

// One entry of the compiled-in window list.
struct WindowConfig {
  std::string label;
  std::string title;
  std::string url;  // path inside the embedded assets, e.g. "index.html"
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool decorations = true;
  bool center = false;
  bool resizable = true;
  bool create = true;  // created on the loop's first event
  std::uint32_t background_rgba = 0xffffffff;
};

// A file of the built web UI, as the embedded table serves it.
struct EmbeddedAsset {
  std::string content_type;
  std::string bytes;  // decompressed
};

// What the shell needs from the compiled-in configuration.
struct ShellContext {
  std::string identifier;  // names the data folder and the single-instance bus name
  std::string product_name;
  std::string version;
  std::string app_scheme = "mendrel";  // the page's own origin: "{app_scheme}://localhost/"
  std::vector<WindowConfig> windows;
  // Serves a URL path of the page's own origin (key rules and fallbacks included).
  std::function<std::optional<EmbeddedAsset>(std::string_view url_path)> asset_lookup;
  // The Content-Security-Policy header of those files; none when empty.
  std::string page_content_security_policy;
  // Decides whether the page of a window may call a built-in command ("plugin:..."):
  // answers nothing when allowed, otherwise the refusal text. The dispatcher asks it
  // before such a call runs; without it every built-in command is refused.
  std::function<std::optional<std::string>(std::string_view command, std::string_view window_label)>
      check_builtin_command;
  std::vector<std::string_view> window_icon_pngs;  // the application icon, one PNG per size
};

// An edge or corner of a window, from which the window manager resizes it.
enum class WindowEdge { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

// Sent to the page of a window that the window manager or the desktop asks to
// close (Alt+F4, the desktop's close): a page that listens decides, and closes
// the window through Window::close() once its documents allow it.
inline constexpr const char* kCloseRequestedEvent = "window:close-requested";

// The fragment of the page's address when its page is loaded again because its
// web process ended (a crash, or the memory limit): the page tells the user.
inline constexpr const char* kPageRestartedFragment = "page-restarted";

// A file dialog the page asked for.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};
struct FileDialogRequest {
  bool saving = false;     // a save dialog, else an open dialog
  bool directory = false;  // an open dialog picks folders
  bool multiple = false;   // an open dialog picks one or more
  std::string title;
  std::string default_path;  // a folder, or a file whose folder and (saving) name are proposed
  std::vector<FileFilter> filters;
};

// Read-only facts of a window; sizes in logical pixels.
struct WindowDetails {
  std::string title;
  bool decorated = true;
  bool resizable = true;
  bool focused = false;
  int scale_factor = 1;
  int width = 0;
  int height = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Status set_focus() = 0;
  virtual Status set_decorations(bool decorations) = 0;
  virtual Status start_dragging() = 0;
  // Hands the pressed pointer to the window manager, which resizes from `edge`.
  virtual Status start_resizing(WindowEdge edge) = 0;
  // Queued to the event loop; closes without asking the page again.
  virtual Status close() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<WindowDetails> details() = 0;

  // Registers a page listener (the page's callback id) for an event; answers the
  // listener's id, by which the page unlistens.
  virtual std::uint32_t add_listener(const std::string& event, std::uint32_t handler_id) = 0;
  virtual void remove_listener(const std::string& event, std::uint32_t event_id) = 0;

  // Modal over this window, on the main thread, until the user answers. The chosen
  // paths, or nothing when the user cancels.
  virtual std::optional<std::vector<std::string>> choose_files(
      const FileDialogRequest& request) = 0;
  // A message with one button to dismiss it.
  virtual void show_message(const std::string& title, const std::string& message) = 0;
};

// One call from the page. The responder answers it exactly once.
struct Invocation {
  std::string command;
  Json args = Json::object();
  bool bytes_payload = false;  // the arguments came as raw bytes, not JSON
  std::shared_ptr<Window> window;
  App* app = nullptr;
  std::function<void(std::string json_text)> resolve;
  std::function<void(Json value)> reject;
};

enum class WindowEventKind {
  Resized,
  Moved,
  Focused,
  Unfocused,
  CloseRequested,
  Destroyed,
  ScaleChanged
};
struct WindowEvent {
  WindowEventKind kind;
};

enum class PageLoadStage { Started, Finished };

enum class RunEventKind { Ready, ExitRequested, Exit, Other };

using InvokeHandler = std::function<bool(Invocation&)>;  // false: no such command
using SetupHook = std::function<Status(App&)>;
using WindowEventHook = std::function<void(App&, std::shared_ptr<Window>, const WindowEvent&)>;
using PageLoadHook = std::function<void(App&, std::shared_ptr<Window>, PageLoadStage)>;
using RunEventHook = std::function<void(App&, RunEventKind)>;
using SecondInstanceHook =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
using ShortcutHandler = std::function<void(App&, const std::string& accelerator)>;

// Everything assembled before the application is built; the steps of start-up
// fill it in a fixed order.
struct AppBuilder {
  std::string init_script;  // injected into the top frame at document start
  std::optional<SecondInstanceHook> single_instance;
  std::optional<ShortcutHandler> global_shortcut;
  WindowEventHook window_event_hook;
  PageLoadHook page_load_hook;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  SetupHook setup;
  InvokeHandler invoke_handler;
  RunEventHook run_event_hook;

  void append_init_script(std::string_view script) {
    init_script.append(script);
    init_script.push_back('\n');
  }
};

class App {
 public:
  virtual ~App() = default;

  // Broadcast an event to every page listener; callable from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  // Rebuild a window from its configuration entry (the page loads anew).
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;
  virtual const ShellContext& context() const = 0;
  virtual void exit(int code) = 0;
  // Run a task on the main thread; callable from any thread.
  virtual void run_on_main(std::function<void()> task) = 0;
  // Run a task on the main thread after a delay; callable from any thread.
  virtual void run_on_main_after(int milliseconds, std::function<void()> task) = 0;
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // The version of the web-view shell under the program.
  virtual std::string shell_version() const = 0;

  // The system-wide shortcut service.
  virtual Status register_shortcut(const std::string& accelerator) = 0;
  virtual Status unregister_shortcut(const std::string& accelerator) = 0;
  virtual bool is_shortcut_registered(const std::string& accelerator) = 0;

  // Managed state, registered once at start-up and found by type.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(states_mutex_);
    states_.emplace(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> try_state() {
    std::lock_guard lock(states_mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  std::mutex states_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

// Per-user data folder: $XDG_DATA_HOME/{identifier}, else ~/.local/share/{identifier}.
Result<std::filesystem::path> user_data_dir(const std::string& identifier);

}  // namespace mendrel::platform
