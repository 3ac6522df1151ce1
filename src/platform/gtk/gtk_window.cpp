// A window of the GTK backend: its widgets, their signals and the window operations.
// The page channel it carries is in page_channel.cpp.

#include <iostream>

#include "base/glib_handle.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/main_thread.h"

namespace mendrel::platform {
namespace {

// X11 window managers apply maximize and fullscreen asynchronously.
constexpr int kStateChangeWaitMs = 1000;
// A page whose web process keeps ending is not reloaded in a loop.
constexpr std::size_t kMaxPageRestarts = 3;
// One minute in microseconds, the unit of g_get_monotonic_time. With the limit above, a page is
// reloaded at most three times within a minute.
constexpr std::int64_t kPageRestartSpanUs = 60'000'000;

// Red is in the top byte and alpha in the lowest, each scaled from 0..255 to 0..1: 0x336699ff
// gives 0.2, 0.4, 0.6 and 1.0.
GdkRGBA to_rgba(std::uint32_t rgba) {
  return GdkRGBA{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0,
                 ((rgba >> 8) & 0xff) / 255.0, (rgba & 0xff) / 255.0};
}

}  // namespace

// The GTK and WebKit signal handlers of one window, connected in build(). They are static because
// GLib calls plain functions; `self` is the GtkShellWindow as a bare pointer. The connections hold
// no reference, so the object has to outlive its widgets. The handlers reach its private state as
// a friend.
struct WindowSignals {
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto& window = *static_cast<GtkShellWindow*>(self);
    GdkRectangle now{event->x, event->y, event->width, event->height};
    // `last` refers to the stored geometry, so both comparisons must come before it is
    // overwritten. The new value is in turn stored before the hooks run, so a configure event they
    // cause is compared with the current geometry. The first event is compared with all zeros and
    // therefore counts as a resize.
    const auto& last = window.last_geometry_;
    const bool moved = now.x != last.x || now.y != last.y;
    const bool resized = now.width != last.width || now.height != last.height;
    window.last_geometry_ = now;
    if (resized) window.notify(WindowEventKind::Resized);
    if (moved) window.notify(WindowEventKind::Moved);
    // FALSE lets GTK go on with its own handling of the event, which it needs to lay out the
    // window.
    return FALSE;
  }
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShellWindow*>(self)->notify(WindowEventKind::Focused);
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkShellWindow*>(self)->notify(WindowEventKind::Unfocused);
    return FALSE;
  }
  // The window manager's close (Alt+F4, the desktop's close) goes the way of the
  // page's own close button, which saves and asks before it closes.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    // The hook hears of each close request, including those from close(). TRUE then stops GTK from
    // destroying the window and leaves the decision to the page; FALSE lets the default handler
    // destroy it.
    auto& window = *static_cast<GtkShellWindow*>(self);
    window.notify(WindowEventKind::CloseRequested);
    return window.ask_page_to_close() ? TRUE : FALSE;
  }
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
    static_cast<GtkShellWindow*>(self)->on_web_process_ended(reason);
  }
  static void on_destroy(GtkWidget*, gpointer self) {
    static_cast<GtkShellWindow*>(self)->on_destroyed();
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& window = *static_cast<GtkShellWindow*>(self);
    // Committed is the moment the new document replaces the old. Clearing at the start would
    // silence a page that is still shown, and clearing at the finish would drop listeners the new
    // page had already added.
    if (event == WEBKIT_LOAD_COMMITTED) window.listeners_.clear();  // a new document
    const auto& hook = window.app_.builder().page_load_hook;
    if (!hook) return;
    if (event == WEBKIT_LOAD_STARTED)
      hook(window.app_, window.shared_from_this(), PageLoadStage::Started);
    if (event == WEBKIT_LOAD_FINISHED)
      hook(window.app_, window.shared_from_this(), PageLoadStage::Finished);
  }

  // The window stays on the program's own origin: other addresses do not load in it.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto& window = *static_cast<GtkShellWindow*>(self);
    // A link or script that asks for a new window gets none, and the address is not opened
    // elsewhere either.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Other decisions, such as those about responses, are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address becomes empty text, which matches neither prefix below and is therefore
    // refused.
    const std::string_view target = uri != nullptr ? uri : "";
    // app_origin() ends in a slash, so the whole host name has to match: an address whose host
    // merely begins with "localhost" does not pass. FALSE hands the decision to WebKit, which then
    // loads the page.
    if (target.starts_with(window.app_.app_origin()) || target.starts_with("about:")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A null result tells WebKit that no view was made, so window.open() in the page opens nothing.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // The page's alerts and confirmations are the program's own dialogs, titled with its name,
  // not WebKit's "JavaScript - {address}" sheet. The page waits until the dialog is answered;
  // Enter accepts and Escape declines, as in the sheet it replaces.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* request, gpointer self) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    // Prompts and the question before leaving a page keep WebKit's own dialog.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    GtkWindow* parent = static_cast<GtkShellWindow*>(self)->window_;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // The message is page text, so it goes through "%s" and its percent signs stay literal. Being
    // destroyed with its parent is what answers the request when the window closes first.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
        webkit_script_dialog_get_message(request));
    gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(parent));
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // The request is answered when the dialog goes, however it goes (a reply, or the window
    // closing with it): the page is never left waiting.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_script_dialog_response),
                          webkit_script_dialog_ref(request), release_script_dialog,
                          static_cast<GConnectFlags>(0));
    // The dialog is shown and not run, so this handler returns at once and the main loop goes on.
    // TRUE tells WebKit that the request is taken; the reference held by the signal connection
    // keeps it open until the user answers.
    gtk_widget_show(dialog);
    return TRUE;
  }
  // The answer has to be set before the dialog is destroyed, because destroying it drops the
  // signal connection, and with that release_script_dialog closes the request. Anything but OK,
  // such as Escape or the dialog's close button, counts as declined.
  static void on_script_dialog_response(GtkDialog* dialog, gint response, gpointer request) {
    auto* script_dialog = static_cast<WebKitScriptDialog*>(request);
    if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }
  // Takes over the reference made when the signal was connected: closing the request lets the
  // page's script go on, and the handle drops the reference when the scope ends.
  static void release_script_dialog(gpointer request, GClosure*) {
    const base::GlibHandle<WebKitScriptDialog, webkit_script_dialog_unref> script_dialog(
        static_cast<WebKitScriptDialog*>(request));
    webkit_script_dialog_close(script_dialog.get());
  }

  // Connected only under automation, where a script may close the view. It destroys the window
  // directly, without a delete event, so neither the close hook nor the page is asked.
  static void on_view_close(WebKitWebView*, gpointer self) {
    auto& window = *static_cast<GtkShellWindow*>(self);
    if (window.window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window.window_));
  }
};

// Gives the window the application icon in every size there is; an image that
// does not decode is left out.
static void set_icon_images(GtkWindow* window, const std::vector<std::string_view>& pngs) {
  std::vector<base::ObjectHandle<GdkPixbuf>> images;
  for (std::string_view png : pngs) {
    const base::ObjectHandle<GdkPixbufLoader> loader(
        gdk_pixbuf_loader_new_with_type("png", nullptr));
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    // The loader must be closed before its last reference goes, even after a failed write. For
    // that reason the close stands first in the condition, where a false `written` cannot skip it.
    if (gdk_pixbuf_loader_close(loader.get(), nullptr) && written) {
      // The loader owns the image it decoded, so an extra reference is taken to keep the image
      // once the loader is gone at the end of the pass.
      images.emplace_back(GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader.get()))));
    }
  }
  if (images.empty()) return;
  // The list borrows the images; the window takes references of its own.
  base::GlibHandle<GList, g_list_free> list;
  // Prepending while walking backwards leaves the list in the order of `pngs`. Each pass releases
  // the old head to GLib and stores the new one, so the handle owns the whole list throughout.
  for (auto image = images.rbegin(); image != images.rend(); ++image) {
    list.reset(g_list_prepend(list.release(), image->get()));
  }
  gtk_window_set_icon_list(window, list.get());
}

// Only stores its arguments. The widgets wait for build(), because shared_from_this(), which the
// handlers use, works only once a shared_ptr owns the object.
GtkShellWindow::GtkShellWindow(GtkShellApp& app, WindowConfig config)
    : app_(app), config_(std::move(config)) {}

GtkShellWindow::~GtkShellWindow() = default;

// Does nothing without a hook. The hook gets a shared pointer, so it may keep the window object
// beyond the event.
void GtkShellWindow::notify(WindowEventKind kind) {
  if (const auto& hook = app_.builder().window_event_hook)
    hook(app_, shared_from_this(), WindowEvent{kind});
}

// Creates the window, then the page channel, then the view, and connects the signals before
// anything is shown or loaded, so that the first configure and load events already reach their
// handlers.
Status GtkShellWindow::build() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  if (config_.min_width > 0 || config_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config_.min_width;
    hints.min_height = config_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_decorated(window_, config_.decorations);
  if (config_.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  set_icon_images(window_, app_.context().window_icon_pngs);

  const base::ObjectHandle<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The channel's scripts are put in place before the view exists, so the first document already
  // has them.
  open_page_channel(content.get());

  // These three properties can be set only while the view is constructed, hence g_object_new and
  // not a plain constructor call with setters after it.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(),
                                       "user-content-manager", content.get(),
                                       "is-controlled-by-automation", app_.automation(), nullptr));
  // Set before the load begins, so this colour shows until the page paints its own.
  const GdkRGBA background = to_rgba(config_.background_rgba);
  webkit_web_view_set_background_color(view_, &background);
  // The container takes ownership of the view. view_ is only a borrowed pointer and is cleared
  // together with window_ in on_destroyed().
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "configure-event", G_CALLBACK(WindowSignals::on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(WindowSignals::on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(WindowSignals::on_focus_out), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(WindowSignals::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(WindowSignals::on_destroy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(WindowSignals::on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(WindowSignals::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(WindowSignals::on_create), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(WindowSignals::on_script_dialog), this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(WindowSignals::on_web_process_terminated), this);
  if (app_.automation())
    g_signal_connect(view_, "close", G_CALLBACK(WindowSignals::on_view_close), this);

  if (config_.visible) gtk_widget_show(GTK_WIDGET(window_));
  // Realizing gives a window that starts hidden its GdkWindow too, from which the state queries
  // read.
  gtk_widget_realize(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, (app_.app_origin() + config_.url).c_str());
  return {};
}

// The pointers are cleared before the app is told, so whatever runs from then on finds a destroyed
// window and reports it instead of touching freed widgets.
void GtkShellWindow::on_destroyed() {
  window_ = nullptr;
  view_ = nullptr;
  listeners_.clear();
  auto self = shared_from_this();  // keeps this alive while the app forgets it
  app_.window_destroyed(config_.label);
}

// Returns true when the page was asked and will decide, false when the window should close now.
// After close() has set close_confirmed_ the answer is false; otherwise the page's own decision to
// close would only ask it again.
bool GtkShellWindow::ask_page_to_close() {
  if (close_confirmed_) return false;
  // A page that is loading, or gone, does not answer: the window closes as asked.
  auto found = listeners_.find(kCloseRequestedEvent);
  // An event can still have an entry after its listeners were removed, so an empty one counts as
  // nobody listening.
  if (found == listeners_.end() || found->second.empty()) return false;
  deliver_event(kCloseRequestedEvent, nullptr);
  return true;
}

// Loads the page again after its process ended, unless that has happened too often of late. The
// window itself stays open either way.
void GtkShellWindow::on_web_process_ended(WebKitWebProcessTerminationReason reason) {
  listeners_.clear();  // the page that registered them is gone
  if (window_ == nullptr) return;
  const char* what = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                         ? "exceeded its memory limit"
                         : "was terminated";
  const std::int64_t now = g_get_monotonic_time();
  // Old restarts are forgotten before the rest are counted. With reloads at 0, 10 and 20 seconds,
  // an ending at 30 finds three and gives up; one at 65 finds only two, since the first is over a
  // minute old, and reloads.
  std::erase_if(page_restarts_, [now](std::int64_t at) { return now - at > kPageRestartSpanUs; });
  if (page_restarts_.size() >= kMaxPageRestarts) {
    std::cerr << "Mendrel: the web process of window \"" << config_.label << "\" " << what
              << " again; the page is not reloaded." << std::endl;
    return;
  }
  page_restarts_.push_back(now);
  std::cerr << "Mendrel: the web process of window \"" << config_.label << "\" " << what
            << "; reloading the page." << std::endl;
  // The fragment is the only difference from the address build() loads, so the page can tell this
  // load from its first. The address keeps the program's origin and so passes on_decide_policy.
  const std::string address = app_.app_origin() + config_.url + "#" + kPageRestartedFragment;
  webkit_web_view_load_uri(view_, address.c_str());
}

// Runs the action on the main thread and waits for its result, which is why the action can be
// captured by reference. window_ is tested there and not before, as the window may be destroyed
// while the call is on its way.
Status GtkShellWindow::with_window(const std::function<Status(GtkWindow*)>& action) {
  auto self = shared_from_this();
  return call_on_main([self, &action]() -> Status {
    if (self->window_ == nullptr) return fail("window not found");
    return action(self->window_);
  });
}

Result<bool> GtkShellWindow::window_state(GdkWindowState flag) {
  auto self = shared_from_this();
  return call_on_main([self, flag]() -> Result<bool> {
    if (self->window_ == nullptr) return fail("window not found");
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(self->window_));
    // A window that has not been realized has no state yet, which counts as "no" and not as an
    // error.
    if (gdk_window == nullptr) return false;
    return (gdk_window_get_state(gdk_window) & flag) != 0;
  });
}

Status GtkShellWindow::show() {
  return with_window([](GtkWindow* window) -> Status {
    // Showing is not focusing: the window appears without taking the keyboard.
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(GTK_WIDGET(window));
    // Turned on again so that a later showing, such as one through set_focus(), can take the
    // keyboard.
    gtk_window_set_focus_on_map(window, TRUE);
    return {};
  });
}

// The widgets and the page live on while hidden, so show() brings back the same page without
// loading it.
Status GtkShellWindow::hide() {
  return with_window([](GtkWindow* window) -> Status {
    gtk_widget_hide(GTK_WIDGET(window));
    return {};
  });
}

// Only sends the request. Unlike maximize(), it does not wait, so is_minimized() may give the old
// answer for a moment.
Status GtkShellWindow::minimize() {
  return with_window([](GtkWindow* window) -> Status {
    gtk_window_iconify(window);
    return {};
  });
}

Status GtkShellWindow::unminimize() {
  return with_window([](GtkWindow* window) -> Status {
    gtk_window_deiconify(window);
    return {};
  });
}

// Asks for a state change and waits, bounded, until the window manager applied it.
static Status change_state(GtkWindow* window, void (*request)(GtkWindow*), GdkWindowState flag,
                           bool wanted) {
  request(window);
  GtkWidget* widget = GTK_WIDGET(window);
  // The window manager reports no change for a hidden window, so waiting would only use up the
  // time limit. GTK keeps the request and applies it when the window is shown.
  if (!gtk_widget_get_visible(widget)) return {};
  pump_main_until(
      [&] {
        GdkWindow* gdk_window = gtk_widget_get_window(widget);
        // Compares the flag with the wanted value, so one test serves both directions: for
        // unmaximize, `wanted` is false and the wait ends when the bit is gone. A window without a
        // GdkWindow ends the wait as well.
        return gdk_window == nullptr || ((gdk_window_get_state(gdk_window) & flag) != 0) == wanted;
      },
      kStateChangeWaitMs);
  // Running out of time is no error, as a window manager is free to ignore the request. A caller
  // that must know asks for the state afterwards.
  return {};
}

Status GtkShellWindow::maximize() {
  return with_window([](GtkWindow* window) {
    return change_state(window, gtk_window_maximize, GDK_WINDOW_STATE_MAXIMIZED, true);
  });
}

Status GtkShellWindow::unmaximize() {
  return with_window([](GtkWindow* window) {
    return change_state(window, gtk_window_unmaximize, GDK_WINDOW_STATE_MAXIMIZED, false);
  });
}

// The argument picks the request and is also the state waited for.
Status GtkShellWindow::set_fullscreen(bool fullscreen) {
  return with_window([fullscreen](GtkWindow* window) {
    return change_state(window, fullscreen ? gtk_window_fullscreen : gtk_window_unfullscreen,
                        GDK_WINDOW_STATE_FULLSCREEN, fullscreen);
  });
}

// Presenting also shows a hidden window, restores a minimized one and raises it.
Status GtkShellWindow::set_focus() {
  return with_window([](GtkWindow* window) -> Status {
    gtk_window_present(window);
    return {};
  });
}

Status GtkShellWindow::set_decorations(bool decorations) {
  return with_window([decorations](GtkWindow* window) -> Status {
    gtk_window_set_decorated(window, decorations);
    return {};
  });
}

// Where the pointer is on the screen while its first button is held, for handing
// the press to the window manager. None once the button is up: a request that comes
// late would leave the window manager moving or resizing until the next click.
static std::optional<std::pair<gint, gint>> pressed_pointer(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType buttons{};
  // The button state is read relative to the window, but the position is asked for separately,
  // because the drag calls below need it relative to the screen.
  gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(window)), nullptr, &buttons);
  if ((buttons & GDK_BUTTON1_MASK) == 0) return std::nullopt;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return std::pair{x, y};
}

Status GtkShellWindow::start_dragging() {
  return with_window([](GtkWindow* window) -> Status {
    // Without a held button this does nothing and still succeeds, so a late request is no error
    // for the page.
    if (const auto at = pressed_pointer(window)) {
      gtk_window_begin_move_drag(window, 1, at->first, at->second, GDK_CURRENT_TIME);
    }
    return {};
  });
}

Status GtkShellWindow::start_resizing(WindowEdge edge) {
  // In the order of WindowEdge.
  static constexpr GdkWindowEdge kGdkEdges[] = {
      GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_EAST,
      GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_NORTH_WEST,
      GDK_WINDOW_EDGE_SOUTH_EAST, GDK_WINDOW_EDGE_SOUTH_WEST};
  return with_window([edge](GtkWindow* window) -> Status {
    if (const auto at = pressed_pointer(window)) {
      // The enum's value is the index into the table, so a new or moved WindowEdge needs the same
      // change there.
      gtk_window_begin_resize_drag(window, kGdkEdges[static_cast<int>(edge)], 1, at->first,
                                   at->second, GDK_CURRENT_TIME);
    }
    return {};
  });
}

// Posts the close and returns at once, so success means only that it was asked for. A window
// already gone by then is passed over.
Status GtkShellWindow::close() {
  auto self = shared_from_this();
  post_to_main([self] {
    if (self->window_ == nullptr) return;
    // Must be set before gtk_window_close, which raises the delete event: on_delete then finds the
    // close confirmed and lets the window go without asking the page.
    self->close_confirmed_ = true;
    gtk_window_close(self->window_);
  });
  return {};
}

// Reads GTK's visible flag, which stays set while the window is minimized.
Result<bool> GtkShellWindow::is_visible() {
  auto self = shared_from_this();
  return call_on_main([self]() -> Result<bool> {
    if (self->window_ == nullptr) return fail("window not found");
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(self->window_)));
  });
}

// Reads everything in one call on the main thread, so the values belong to the same moment. The
// local can be captured by reference because the call waits. Width and height are in logical
// pixels, with the scale factor given beside them.
Result<WindowDetails> GtkShellWindow::details() {
  WindowDetails details;
  auto self = shared_from_this();
  auto read = call_on_main([self, &details]() -> Status {
    GtkWindow* window = self->window_;
    if (window == nullptr) return fail("window not found");
    const char* title = gtk_window_get_title(window);
    details.title = title != nullptr ? title : "";
    details.decorated = gtk_window_get_decorated(window);
    details.resizable = gtk_window_get_resizable(window);
    details.focused = gtk_window_is_active(window);
    details.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    gtk_window_get_size(window, &details.width, &details.height);
    return {};
  });
  if (!read) return fail(read.error());
  return details;
}

// This and the two queries after it each read one flag of the GDK state. The flag changes when the
// window manager reports back, not when the change is requested, which is why change_state()
// waits.
Result<bool> GtkShellWindow::is_maximized() {
  return window_state(GDK_WINDOW_STATE_MAXIMIZED);
}
Result<bool> GtkShellWindow::is_fullscreen() {
  return window_state(GDK_WINDOW_STATE_FULLSCREEN);
}
Result<bool> GtkShellWindow::is_minimized() {
  return window_state(GDK_WINDOW_STATE_ICONIFIED);
}

}  // namespace mendrel::platform
