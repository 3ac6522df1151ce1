// The start-up benchmark's reference: a bare GTK + WebKitGTK window that loads a
// small page from a custom scheme and shows itself when the load finished.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

// Serves one page from memory through a custom scheme and keeps the window hidden until that page
// has loaded. The scheme is registered and the signals are connected before the load starts, so
// neither the request nor the finished event is missed; the GTK loop then runs until the window is
// destroyed.
constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Reference</title></head>"
    "<body style='background:#09090b;color:#fafafa'><div id=root>Reference page</div>"
    "<script>document.getElementById('root').textContent += ' loaded';</script></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  // The page is static, so the stream needs no function to free it.
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, std::strlen(kPage), "text/html");
  // The request keeps its own reference to the stream; this gives up ours.
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 780);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Showing the window later does not show its children, so the view is made visible here.
  gtk_widget_show(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_main();
  return 0;
}
