/*
 * Runs the GTK application from launch to exit code. GApplication's startup signal builds the web
 * context and registers the URI schemes; the command-line signal then creates the configured
 * windows and runs the setup hook on the first launch, and passes later launches to the
 * single-instance hook. Windows are kept by label in windows_, and calls that may come from other
 * threads, such as emit, create_window and exit, move to the main thread before they touch it. The
 * exit code, once set, marks the application as going down and overrides the main loop's own
 * status.
 */
#include "platform/gtk/shell_gtk.h"

#include <keybinder.h>

#include <cstdlib>
#include <iostream>

#include "base/glib_handle.h"
#include "platform/gtk/dmabuf_quirk.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/x11_display.h"
#include "platform/main_thread.h"

namespace mendrel::platform {
namespace {

// Hands the answer to WebKit (main thread only).
void finish_scheme_request(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  // g_bytes_new copies the body, so the stream does not depend on `answer` after this function
  // returns.
  const base::BytesHandle bytes(g_bytes_new(answer.body.data(), answer.body.size()));
  const base::ObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const base::ObjectHandle<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        soup_status_get_phrase(answer.status));
  base::GlibHandle<SoupMessageHeaders, soup_message_headers_unref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  // Headers are appended, not replaced, so a name that occurs twice is sent twice.
  for (const auto& header : answer.headers) {
    // WebKit takes the content type from the response object, not only from the header list, so it
    // is set in both places. Header names ignore case, so "content-type" matches too.
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), header.value.c_str());
    }
    soup_message_headers_append(headers.get(), header.name.c_str(), header.value.c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Finishes `request` on the main thread, whichever thread answers; on the main
// thread at once. WebKit's request is let go there too, answered or not.
SchemeResponder scheme_responder(WebKitURISchemeRequest* request) {
  // The copies of the responder share one reference to the request. The last copy may go away on a
  // worker thread, so the deleter posts the unref instead of doing it on the spot.
  std::shared_ptr<WebKitURISchemeRequest> held(
      WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
      [](WebKitURISchemeRequest* gone) { post_to_main([gone] { g_object_unref(gone); }); });
  return [held](SchemeResponse answer) {
    // The task holds its own copy of `held`, so the request lives until it is finished even if the
    // responder is already gone.
    post_to_main([held, answer = std::move(answer)] { finish_scheme_request(held.get(), answer); });
  };
}

}  // namespace

// The callbacks are static because GLib calls plain function pointers; the application comes in as
// the last argument, the `self` given when the signal was connected.
struct AppSignals {
  static void on_startup(GApplication*, gpointer self) {
    auto& app = *static_cast<GtkShellApp*>(self);
    // The web view keeps its storage (the page's local storage) in the app's own folder.
    base::ObjectHandle<WebKitWebsiteDataManager> data;
    // Without a data folder `data` stays null, and the context below is made with WebKit's default
    // storage instead of ending the startup.
    if (auto folder = app.app_data_dir()) {
      const std::string cache = g_get_user_cache_dir() + std::string("/") + app.context_.identifier;
      data.reset(webkit_website_data_manager_new("base-data-directory",
                                                 (*folder / "webview").c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr));
    }
    app.web_context_ = data ? webkit_web_context_new_with_website_data_manager(data.get())
                            : webkit_web_context_new();
    if (app.automation_) {
      webkit_web_context_set_automation_allowed(app.web_context_, TRUE);
      g_signal_connect(app.web_context_, "automation-started", G_CALLBACK(on_automation_started),
                       self);
    }
    // Startup comes before the first command-line signal, which creates the windows, so the
    // schemes are known before a page is loaded from them.
    app.register_schemes();
  }

  // Runs in the first instance for its own launch and for each later one that GApplication
  // forwards to it. The value returned becomes the exit status of the launch in question; a failed
  // first launch also returns 0 here, but fatal() has then set exit_code_, which run() prefers.
  static int on_command_line(GApplication*, GApplicationCommandLine* line, gpointer self) {
    auto& app = *static_cast<GtkShellApp*>(self);
    if (!app.started_) {
      app.on_first_launch();
      return 0;
    }
    // A second launch: hand its arguments and folder to the running instance.
    std::vector<std::string> args;
    gint count = 0;
    const base::StrvHandle argv(g_application_command_line_get_arguments(line, &count));
    for (gint i = 0; i < count; ++i) args.emplace_back(argv.get()[i]);
    // The launching side may not have sent its folder; the hook then gets an empty string.
    const gchar* cwd = g_application_command_line_get_cwd(line);
    // With no hook set, a second launch does nothing and still ends with status 0.
    if (app.builder_.single_instance) (*app.builder_.single_instance)(app, args, cwd ? cwd : "");
    return 0;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto& app = *static_cast<GtkShellApp*>(self);
    const base::GlibHandle<WebKitApplicationInfo, webkit_application_info_unref> info(
        webkit_application_info_new());
    webkit_application_info_set_name(info.get(), app.context_.product_name.c_str());
    webkit_application_info_set_version(info.get(), 0, 0, 0);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  // The automation session drives the window that already exists.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto& app = *static_cast<GtkShellApp*>(self);
    // Takes the first window in map order that is not yet destroyed, whatever its label; with none
    // left the session gets null.
    for (const auto& [label, window] : app.windows_) {
      if (!window->destroyed()) return window->view();
    }
    return nullptr;
  }

  // `data` is the pair made in register_shortcut, which belongs to the binding and is deleted when
  // keybinder drops it. The key string keybinder passes is ignored in favour of the caller's own
  // spelling stored in the pair.
  static void on_shortcut(const char*, gpointer data) {
    auto* entry = static_cast<std::pair<GtkShellApp*, std::string>*>(data);
    entry->first->fire_shortcut(entry->second);
  }
};

GtkShellApp::GtkShellApp(ShellContext context, AppBuilder builder)
    : context_(std::move(context)), builder_(std::move(builder)) {
  const char* automation = std::getenv("MENDREL_AUTOMATION");
  // Only the exact text "1" turns automation on; an unset variable, "true" or "01" leaves it off.
  automation_ = automation != nullptr && std::string_view(automation) == "1";
}

int GtkShellApp::run(int argc, char** argv) {
  // NON_UNIQUE lets an automated run start as its own instance; otherwise its command line would
  // go to an instance already running under the same identifier.
  auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                              (automation_ ? G_APPLICATION_NON_UNIQUE : 0));
  application_ = gtk_application_new(context_.identifier.c_str(), flags);
  g_signal_connect(application_, "startup", G_CALLBACK(AppSignals::on_startup), this);
  g_signal_connect(application_, "command-line", G_CALLBACK(AppSignals::on_command_line), this);
  const int status = g_application_run(G_APPLICATION(application_), argc, argv);
  // A process that only forwarded its command line never set started_, so it gets no Exit event
  // for an application it did not run.
  if (started_ && builder_.run_event_hook) builder_.run_event_hook(*this, RunEventKind::Exit);
  // A code from exit() or fatal() wins over the loop's status: after exit(3) the process returns 3
  // even if the command line returned 0.
  return exit_code_.value_or(status);
}

void GtkShellApp::on_first_launch() {
  started_ = true;
  // Keeps the application alive until the windows are added and setup is done. The failing paths
  // below leave without a release, which does no harm to quitting: g_application_quit ignores the
  // hold count.
  g_application_hold(G_APPLICATION(application_));
  if (running_on_x11()) keybinder_init();
  for (const auto& config : context_.windows) {
    // A window configured with create off is only described here; it can be made later through
    // create_window.
    if (!config.create) continue;
    if (auto created = create_window(config); !created) {
      fatal("Failed to setup app: " + created.error());
      return;
    }
  }
  if (builder_.setup) {
    if (auto setup = builder_.setup(*this); !setup) {
      fatal("Failed to setup app: error encountered during setup hook: " + setup.error());
      return;
    }
  }
  // From here on the windows added to the GtkApplication keep it running.
  g_application_release(G_APPLICATION(application_));
  if (builder_.run_event_hook) builder_.run_event_hook(*this, RunEventKind::Ready);
}

void GtkShellApp::fatal(const std::string& message) {
  std::cerr << message << std::endl;
  // Set before the windows go: window_destroyed checks it and so sends no ExitRequested for this
  // teardown.
  exit_code_ = 1;
  // The windows were never shown; take them down before anything else happens.
  auto windows = windows_;
  // Walks a copy, because window_destroyed erases from windows_ and would upset a loop over the
  // map itself. The copy also keeps each window object alive until the loop is over.
  for (auto& [label, window] : windows) {
    if (!window->destroyed()) gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
  }
  g_application_quit(G_APPLICATION(application_));
}

// Gives WebKit one route per scheme, holding pointers to the application and the handler. WebKit
// deletes the route through the destroy callback, but the handler is not owned by it:
// page_handler_ and the entries of builder_.schemes must stay where they are as long as requests
// can come in.
void GtkShellApp::register_schemes() {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  struct SchemeRoute {
    App* app;
    SchemeHandler* handler;
  };
  auto register_scheme = [&](const std::string& name, SchemeHandler* handler) {
    // Captures nothing, so that it converts to the C callback WebKit expects; what it needs comes
    // through `data`.
    auto serve = [](WebKitURISchemeRequest* request, gpointer data) {
      const auto& route = *static_cast<SchemeRoute*>(data);
      SchemeRequest scheme_request;
      // WebKit may give no method; the request then keeps its default.
      if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
        scheme_request.method = method;
      }
      scheme_request.url = webkit_uri_scheme_request_get_uri(request);
      if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char *name = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
          scheme_request.headers.push_back({name, value});
        }
      }
      (*route.handler)(*route.app, scheme_request, scheme_responder(request));
    };
    webkit_web_context_register_uri_scheme(
        web_context_, name.c_str(), serve, new SchemeRoute{this, handler},
        [](gpointer data) { delete static_cast<SchemeRoute*>(data); });
    // A secure scheme is not blocked as mixed content, and a CORS-enabled one can be the target of
    // cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  };

  // The page itself, from the embedded table at "{app_scheme}://localhost/".
  page_handler_ = answering_at_once([this](App&, const SchemeRequest& request) {
    const std::string origin = app_origin();
    SchemeResponse response;
    std::optional<EmbeddedAsset> asset;
    // Only addresses under the application's origin reach the table. The cut is one short of the
    // origin's length so that its closing slash stays in the path: with an origin of 16 characters
    // it is made at 15, and the lookup gets "/index.html", not "index.html".
    if (request.url.starts_with(origin) && context_.asset_lookup) {
      asset = context_.asset_lookup(std::string_view(request.url).substr(origin.size() - 1));
    }
    if (!asset) {
      response.status = 404;
      response.headers = {{"Content-Type", "text/plain"}};
      response.body = "Not found.";
      return response;
    }
    response.headers = {{"Content-Type", asset->content_type}};
    // An empty policy sends no header at all; otherwise it goes out with every asset found,
    // whatever its type.
    if (!context_.page_content_security_policy.empty()) {
      response.headers.push_back(
          {"Content-Security-Policy", context_.page_content_security_policy});
    }
    response.body = std::move(asset->bytes);
    return response;
  });
  register_scheme(context_.app_scheme, &page_handler_);
  // Taken by reference because the handler's address is kept in the route; the address of a loop
  // copy would dangle after the first turn.
  for (auto& [name, handler] : builder_.schemes) register_scheme(name, &handler);
}

// The payload is written out by the thread that sends it: a watcher's document of megabytes
// would otherwise hold the main loop, and the keys typed meanwhile, while it is written.
void GtkShellApp::emit(const std::string& event, const Json& payload) {
  post_to_main([this, event, payload_json = event_payload_json(payload)] {
    // A copy, so the loop stays valid and the windows alive if the map changes during delivery.
    auto windows = windows_;
    for (auto& [label, window] : windows) window->deliver_event_text(event, payload_json);
  });
}

// Returns null for an unknown label and for a window that is destroyed but still in the map. The
// lookup writes to a local of this function, so it relies on call_on_main returning only after the
// task has run.
std::shared_ptr<Window> GtkShellApp::get_window(const std::string& label) {
  std::shared_ptr<GtkShellWindow> found;
  auto lookup = [&]() -> Status {
    auto it = windows_.find(label);
    if (it != windows_.end() && !it->second->destroyed()) found = it->second;
    return {};
  };
  (void)call_on_main(lookup);
  return found;
}

Result<std::shared_ptr<Window>> GtkShellApp::create_window(const WindowConfig& config) {
  std::shared_ptr<GtkShellWindow> created;
  auto status = call_on_main([&]() -> Status {
    // A destroyed window that has not left the map yet does not block its label; the new window
    // takes over the entry.
    if (auto it = windows_.find(config.label); it != windows_.end() && !it->second->destroyed()) {
      return fail("a webview with label `" + config.label + "` already exists");
    }
    auto window = std::make_shared<GtkShellWindow>(*this, config);
    // Entered before it is built, so a lookup by label during the build finds it; a failed build
    // takes the entry out again and frees the label.
    windows_[config.label] = window;
    if (auto built = window->build(); !built) {
      windows_.erase(config.label);
      return built;
    }
    // GtkApplication runs as long as it has windows, so this ties the application's life to the
    // window's.
    gtk_application_add_window(application_, window->gtk_window());
    created = window;
    return {};
  });
  if (!status) return fail(status.error());
  return std::shared_ptr<Window>(created);
}

void GtkShellApp::window_destroyed(const std::string& label) {
  // The hook runs before the erase, while the map still holds the window it is given.
  if (builder_.window_event_hook) {
    if (auto it = windows_.find(label); it != windows_.end()) {
      builder_.window_event_hook(*this, it->second, WindowEvent{WindowEventKind::Destroyed});
    }
  }
  windows_.erase(label);
  // Closing the last window asks for exit only if none is under way: exit() sends its own
  // ExitRequested before it destroys the windows, and a second one would follow here without the
  // exit_code_ check.
  if (windows_.empty() && started_ && !exit_code_ && builder_.run_event_hook) {
    builder_.run_event_hook(*this, RunEventKind::ExitRequested);
  }
}

void GtkShellApp::exit(int code) {
  post_to_main([this, code] {
    // Comes before the hook and the teardown, so both already see the application as exiting.
    exit_code_ = code;
    if (builder_.run_event_hook) builder_.run_event_hook(*this, RunEventKind::ExitRequested);
    auto windows = windows_;
    for (auto& [label, window] : windows) {
      if (!window->destroyed()) gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
    }
    g_application_quit(G_APPLICATION(application_));
  });
}

void GtkShellApp::run_on_main(std::function<void()> task) {
  post_to_main(std::move(task));
}

void GtkShellApp::run_on_main_after(int milliseconds, std::function<void()> task) {
  post_to_main(std::move(task), milliseconds);
}

Result<std::filesystem::path> GtkShellApp::app_data_dir() {
  return user_data_dir(context_.identifier);
}

// Reports the WebKitGTK library loaded at run time, which may be newer than the headers the
// program was built with.
std::string GtkShellApp::shell_version() const {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void GtkShellApp::handle_invocation(Invocation& call) {
  // A false return means the handler doesn't know the command, and the call is rejected here.
  // After true the handler has taken on the answer, at once or later through the call's resolve
  // and reject.
  if (!builder_.invoke_handler || !builder_.invoke_handler(call)) {
    call.reject(Json("Command " + call.command + " not found"));
  }
}

// The key is converted on the caller's thread, so a malformed one fails without a trip to the main
// thread; the binding itself is made there.
Status GtkShellApp::register_shortcut(const std::string& accelerator) {
  auto service_form = to_keybinder_accelerator(accelerator);
  if (!service_form) return fail(service_form.error());
  return call_on_main([&]() -> Status {
    if (!running_on_x11()) return fail("Global shortcuts need an X11 display");
    // The main thread alone would not be enough protection: is_shortcut_registered reads the map
    // on whatever thread calls it.
    std::lock_guard lock(shortcuts_mutex_);
    // Compared in keybinder's form, so two spellings that convert to the same form count as one
    // shortcut.
    if (shortcuts_.contains(*service_form)) return fail("HotKey already registered");
    auto* entry = new std::pair<GtkShellApp*, std::string>(this, accelerator);
    if (!keybinder_bind_full(service_form->c_str(), AppSignals::on_shortcut, entry,
                             [](gpointer data) {
                               delete static_cast<std::pair<GtkShellApp*, std::string>*>(data);
                             })) {
      return fail("Failed to register hotkey " + accelerator +
                  ": it is taken by another application");
    }
    // Recorded only once the key is bound, so a refused key can be tried again.
    shortcuts_[*service_form] = accelerator;
    return {};
  });
}

Status GtkShellApp::unregister_shortcut(const std::string& accelerator) {
  auto service_form = to_keybinder_accelerator(accelerator);
  if (!service_form) return fail(service_form.error());
  return call_on_main([&]() -> Status {
    std::lock_guard lock(shortcuts_mutex_);
    // The map is asked first: a key this application did not register is reported as an error and
    // never reaches keybinder.
    if (shortcuts_.erase(*service_form) == 0) return fail("HotKey not registered");
    keybinder_unbind_all(service_form->c_str());
    return {};
  });
}

// Answers from the map under the lock, without waiting for the main thread. A key that cannot be
// converted counts as not registered, not as an error.
bool GtkShellApp::is_shortcut_registered(const std::string& accelerator) {
  auto service_form = to_keybinder_accelerator(accelerator);
  if (!service_form) return false;
  std::lock_guard lock(shortcuts_mutex_);
  return shortcuts_.contains(*service_form);
}

// Gets the accelerator as it was written at registration, so the hook can compare it with its own
// strings.
void GtkShellApp::fire_shortcut(const std::string& accelerator) {
  if (builder_.global_shortcut) (*builder_.global_shortcut)(*this, accelerator);
}

int run_gtk_app(ShellContext context, AppBuilder builder, int argc, char** argv) {
  apply_dmabuf_quirk();
  // Lives for the whole process: detached timer threads may still hold it at exit.
  auto* app = new GtkShellApp(std::move(context), std::move(builder));
  // Blocks until the main loop ends and gives the process its exit status.
  return app->run(argc, argv);
}

}  // namespace mendrel::platform
