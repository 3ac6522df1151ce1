/*
 * Hands links, programs and disk paths to the user's desktop and exchanges text and images with
 * the GTK clipboard. Opening a URI and starting a program both take their environment from one
 * launch context that has the secret variables removed. Revealing a path asks the file manager
 * over the session bus first and falls back on opening the parent folder. Clipboard calls first
 * obtain the clipboard through one helper, so a missing display is reported in the same way for
 * reading and writing.
 */
#include "platform/desktop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/child_process.h"
#include "base/glib_handle.h"
#include "base/url.h"

namespace mendrel::platform {
namespace {

// A file manager that is not running yet is started by the bus; give it time.
constexpr int kShowItemsTimeoutMs = 5000;

Status show_items(const std::string& uri) {
  GError* error = nullptr;
  base::ObjectHandle<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return fail(base::take_error_message(error, "Unknown error"));
  const gchar* uris[] = {uri.c_str(), nullptr};
  // The call blocks until the reply or the timeout. The format packs the null-terminated `uris` as
  // an array of strings, followed by the startup id; the call takes over the floating variant, so
  // only the reply needs a handle.
  base::VariantHandle reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &error));
  if (!reply) return fail(base::take_error_message(error, "Unknown error"));
  return {};
}

// Like every program this one starts, what the desktop starts for it inherits the
// environment but for the secrets.
base::ObjectHandle<GAppLaunchContext> launch_context_without_secrets() {
  base::ObjectHandle<GAppLaunchContext> context(g_app_launch_context_new());
  // This is a copy of the environment, so the process's own variables stay as they are; only the
  // context loses the secret ones.
  const base::StrvHandle environment(g_get_environ());
  for (gchar** entry = environment.get(); *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // "HOME=/x" gives "HOME"; an entry without "=" is taken whole, because substr stops at the end
    // of the text.
    const std::string name(variable.substr(0, variable.find('=')));
    if (base::is_secret_variable(name)) g_app_launch_context_unsetenv(context.get(), name.c_str());
  }
  return context;
}

// The clipboard belongs to GTK, so callers must not release it. The display is tested first
// because GTK needs a valid one for the lookup.
ClipboardResult<GtkClipboard*> system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::unexpected(ClipboardFailure::unsupported);
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::unexpected(ClipboardFailure::unsupported);
  return clipboard;
}

}  // namespace

Status open_uri(const std::string& uri) {
  const auto context = launch_context_without_secrets();
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &error)) {
    return fail(base::take_error_message(error, "Unknown error"));
  }
  return {};
}

Status start_detached_program(const std::filesystem::path& program) {
  // A local copy, as argv wants writable characters. No search flag is passed below, so a bare
  // program name is not looked up in PATH.
  std::string path = program.string();
  gchar* argv[] = {path.data(), nullptr};
  const base::StrvHandle environment(
      g_app_launch_context_get_environment(launch_context_without_secrets().get()));
  GError* error = nullptr;
  // Without a child watch GLib starts it through an intermediate process that ends at
  // once, so the program is nobody's child here and runs on after this process.
  if (!g_spawn_async(nullptr, argv, environment.get(), G_SPAWN_STDIN_FROM_DEV_NULL, nullptr,
                     nullptr, nullptr, &error)) {
    return fail(base::take_error_message(error, "Unknown error"));
  }
  return {};
}

Status reveal_in_file_manager(const std::filesystem::path& path) {
  auto uri = url::file_url_from_path(path.string());
  if (!uri) return fail("Only paths on disk can be revealed.");
  if (show_items(uri->href())) return {};
  // Reached after any failure of the bus call, a timeout included. That error is dropped and the
  // caller gets the status of opening the folder: "/a/b.md" opens "/a".
  return open_uri(url::file_url_from_path(path.parent_path().string())->href());
}

std::string clipboard_failure_text(ClipboardFailure failure) {
  switch (failure) {
    case ClipboardFailure::empty:
      return kClipboardEmpty;
    case ClipboardFailure::unsupported:
      return kClipboardUnsupported;
    case ClipboardFailure::conversion:
      return kClipboardConversion;
  }
  // Only a value outside the enumerators gets here. Leaving out a default label lets the compiler
  // warn about a new enumerator without a case.
  return kClipboardUnsupported;
}

ClipboardResult<std::string> clipboard_read_text() {
  auto clipboard = system_clipboard();
  if (!clipboard) return std::unexpected(clipboard.error());
  // GTK runs the main loop while it waits, so other handlers may run during this call.
  base::TextHandle text(gtk_clipboard_wait_for_text(*clipboard));
  if (!text) return std::unexpected(ClipboardFailure::empty);
  return std::string(text.get());
}

ClipboardResult<ClipboardImage> clipboard_read_image() {
  auto clipboard = system_clipboard();
  if (!clipboard) return std::unexpected(clipboard.error());
  base::ObjectHandle<GdkPixbuf> image(gtk_clipboard_wait_for_image(*clipboard));
  if (!image) return std::unexpected(ClipboardFailure::empty);
  // Any layout GTK hands over becomes 8-bit RGBA.
  base::ObjectHandle<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(image.get(), FALSE, 0, 0, 0));
  // The copy below counts on exactly four bytes a pixel, so any other layout must stop here.
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8 ||
      gdk_pixbuf_get_n_channels(rgba.get()) != 4) {
    return std::unexpected(ClipboardFailure::conversion);
  }
  ClipboardImage out;
  out.width = gdk_pixbuf_get_width(rgba.get());
  out.height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // Rows may be padded, so they are copied one by one. At width 3 and a stride of 16, row 2 starts
  // at byte 32 and 12 bytes are taken.
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 4;
  out.rgba.reserve(row_bytes * out.height);
  for (int row = 0; row < out.height; ++row) {
    const guchar* start = pixels + static_cast<std::size_t>(row) * stride;
    out.rgba.insert(out.rgba.end(), start, start + row_bytes);
  }
  return out;
}

Status clipboard_write_text(const std::string& text) {
  auto clipboard = system_clipboard();
  if (!clipboard) return fail(clipboard_failure_text(clipboard.error()));
  gtk_clipboard_set_text(*clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
}

}  // namespace mendrel::platform
