// The web UI in a real WebKitGTK view: the workspace tree's render of 10,000 files and the
// source editor's keystroke-to-frame time on a 1 MB and a 5 MB document, typed with real key
// presses, in the whole application, in the documents stack, in the editor alone and in the
// bare text view the editor is built on.
// Build the page first: (cd frontend && npm run bench:build). Run under X (xvfb-run works).
// Usage: ui_bench [path to dist/bench/index.html] [keystrokes, default 120] [screenshot folder]
// With a screenshot folder it first walks the whole shell through the main road and saves a
// picture of each step there.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The state shared by all callbacks. It lives in main's frame for the whole main loop and travels
// through GLib as the user data pointer. The status starts as failure and becomes 0 only after the
// last case, so an error or a closed window exits with 1.
struct Bench {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  std::string page_uri;
  std::filesystem::path shots;
  std::vector<std::string> cases;
  std::size_t next = 0;
  int keystrokes = 120;
  int sent = 0;
  int status = 1;
};

// Moves the run on by one case; the loaded page reports back through on_message, which leads here
// again directly or after the typing. Without a screenshot folder there are nine cases: the tree
// and four typing cases at each of two sizes.
void next_case(Bench& bench) {
  if (bench.next == bench.cases.size()) {
    bench.status = 0;
    gtk_main_quit();
    return;
  }
  // The case string goes into the query as it stands, so "typing&mb=5" becomes "?case=typing&mb=5"
  // and sets two parameters.
  const std::string uri = bench.page_uri + "?case=" + bench.cases[bench.next++];
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(bench.view), uri.c_str());
}

// Returns before the script has run. A null callback discards the result; otherwise the callback
// receives the bench as its data.
void run_script(Bench& bench, const char* script, GAsyncReadyCallback done) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(bench.view), script, -1, nullptr, nullptr,
                                      nullptr, done, &bench);
}

// Builds the key event by hand and passes it straight to GTK's dispatcher, so it takes GTK's usual
// route to the focused widget without a round trip through the X server.
void send_key(Bench& bench, bool press) {
  GdkDisplay* display = gtk_widget_get_display(bench.window);
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  // gdk_event_free releases the event's window and frees its string, so the event needs its own
  // reference here and a heap copy of the text below.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(bench.window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_a;
  event->key.string = g_strdup("a");
  event->key.length = 1;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), GDK_KEY_a, &keys,
                                        &count) &&
      count > 0) {
    // The keycode comes from the current keyboard layout; if no key produces the letter, it stays
    // 0.
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  // GTK expects an input event to name the device it came from.
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Ends a typing case: prints what the page measured and starts the next case. If the script
// failed, the loop quits with the failure status still set.
void print_typing_result(GObject* view, GAsyncResult* result, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::fprintf(stderr, "typing result failed: %s\n", error->message);
    g_error_free(error);
    gtk_main_quit();
    return;
  }
  char* text = jsc_value_to_string(value);
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  g_object_unref(value);
  next_case(bench);
}

// Timer callback, one full key press per tick of 60 ms. With 120 keystrokes the last is sent after
// about 7.2 s, the next tick ends the timer, and the result is read 600 ms later, which leaves the
// page time to draw the last frames.
gboolean type_next(gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  if (bench.sent == bench.keystrokes) {
    g_timeout_add(
        600,
        [](gpointer data) {
          run_script(*static_cast<Bench*>(data), "window.benchResult()", print_typing_result);
          return G_SOURCE_REMOVE;
        },
        data);
    return G_SOURCE_REMOVE;
  }
  send_key(bench, true);
  send_key(bench, false);
  bench.sent += 1;
  return G_SOURCE_CONTINUE;
}

// The snapshot arrives after this function has returned, so the bench pointer and the name travel
// in a heap pair that the callback deletes.
void save_screenshot(Bench& bench, const std::string& name) {
  webkit_web_view_get_snapshot(
      WEBKIT_WEB_VIEW(bench.view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<std::pair<Bench*, std::string>*>(data);
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (surface) {
          const auto file = request->first->shots / (request->second + ".png");
          cairo_surface_write_to_png(surface, file.c_str());
          cairo_surface_destroy(surface);
          std::printf("screenshot %s\n", file.c_str());
        } else {
          std::fprintf(stderr, "screenshot failed: %s\n", error->message);
          g_error_free(error);
        }
        // Called after a failed snapshot as well, so that the page is told in both cases and a
        // missing picture does not leave it without an answer.
        run_script(*request->first, "window.screenshotTaken()", nullptr);
        delete request;
      },
      new std::pair<Bench*, std::string>(&bench, name));
}

// A plain text search rather than a JSON parser: it needs no space around the colon and stops at
// the next quote, so escapes are not undone. For {"case":"screenshot","name":"home"} the key
// "name" gives "home"; a missing key gives an empty string.
std::string field(const std::string& message, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  const auto start = message.find(marker);
  if (start == std::string::npos) return {};
  const auto from = start + marker.size();
  return message.substr(from, message.find('"', from) - from);
}

// Receives each message the page posts. "typing-ready" and "screenshot" are steps within a case
// and return early; other messages end the case, or the whole run if they contain "error" in
// quotes.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string message = text;
  g_free(text);
  const std::string kind = field(message, "case");
  if (kind == "typing-ready") {
    // The previous typing case left the counter at its limit, which would end this one on the
    // first tick.
    bench.sent = 0;
    // Key events go to the focused widget, so the view must hold the focus before the timer
    // starts.
    gtk_widget_grab_focus(bench.view);
    g_timeout_add(60, type_next, &bench);
    return;
  }
  if (kind == "screenshot") {
    save_screenshot(bench, field(message, "name"));
    return;
  }
  if (kind != "shell") std::printf("%s\n", message.c_str());
  std::fflush(stdout);
  if (message.find("\"error\"") != std::string::npos) {
    gtk_main_quit();
    return;
  }
  next_case(bench);
}

}  // namespace

int main(int argc, char** argv) {
  // GTK removes the options it recognises from argv, so this comes before the positional arguments
  // are read.
  gtk_init(&argc, &argv);
  Bench bench;
  const std::filesystem::path page = argc > 1 ? argv[1] : "dist/bench/index.html";
  if (argc > 2) bench.keystrokes = std::atoi(argv[2]);
  if (argc > 3) {
    bench.shots = argv[3];
    std::filesystem::create_directories(bench.shots);
    bench.cases.push_back("shell");
  }
  bench.cases.push_back("tree");
  for (const char* size : {"1", "5"}) {
    for (const char* name : {"typing-app", "typing", "typing-editor", "typing-bare"}) {
      // All four views run at 1 MB before the 5 MB round begins.
      bench.cases.push_back(std::string(name) + "&mb=" + size);
    }
  }
  if (!std::filesystem::exists(page)) {
    std::fprintf(stderr, "%s is missing: run (cd frontend && npm run bench:build) first\n",
                 page.c_str());
    return 1;
  }
  bench.page_uri = "file://" + std::filesystem::absolute(page).string();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The name registered here must match the detail in the signal name below. Both are in place
  // before the first page loads, so no message can be missed.
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), &bench);
  bench.view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(bench.view));
  // WebKit treats file URLs as separate origins, so the page needs these two settings to read its
  // neighbouring files.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  bench.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(bench.window), 1200, 780);
  gtk_container_add(GTK_CONTAINER(bench.window), bench.view);
  g_signal_connect(bench.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(bench.window);
  next_case(bench);
  gtk_main();
  return bench.status;
}
