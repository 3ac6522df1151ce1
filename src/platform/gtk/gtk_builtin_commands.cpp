// The built-in commands the shell answers itself: events, dialogs and read-only
// queries of the app and its window. The capability check runs before these.

#include "platform/gtk/gtk_shell.h"

namespace mendrel::platform {
namespace {

// Writes the value as compact JSON. The replace handler matters for file names and titles that are
// not valid UTF-8: the library would otherwise throw, and here the bad bytes become U+FFFD.
void resolve(Invocation& call, const Json& value) {
  call.resolve(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A missing key, a value of another type and a parent that is not an object all give an empty
// string, so callers treat "absent" and "empty" alike.
std::string string_field(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only the JSON value true counts: a missing key, the number 1 and the text "true" all give false.
bool bool_field(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  // The key is tested before it is read, because operator[] on a const Json must not be given a
  // key that is absent.
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array())
    return;
  for (const auto& filter : options["filters"]) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, string_field(filter, "name").c_str());
    if (filter.contains("extensions") && filter["extensions"].is_array()) {
      for (const auto& extension : filter["extensions"]) {
        if (!extension.is_string()) continue;
        // Extensions match in any letter case, as "md" and "MD" are one type.
        std::string pattern = "*.";
        // Builds a glob with a two-letter class for each ASCII letter and leaves other characters
        // as they are: "mp3" gives "*.[mM][pP]3".
        for (char c : extension.get<std::string>()) {
          if (g_ascii_isalpha(c)) {
            pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(file_filter, pattern.c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, file_filter);
  }
}

void set_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  // g_path_get_dirname gives "." for a bare file name. The chooser then keeps its own starting
  // folder, while the name can still be proposed.
  if (std::string_view(folder) != "." && g_file_test(folder, G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, folder);
  }
  // GTK takes a proposed name only in the modes that have a name field, so an open dialog leaves
  // it out.
  if (saving) gtk_file_chooser_set_current_name(chooser, name);
  g_free(folder);
  g_free(name);
}

// "plugin:dialog|open" and "plugin:dialog|save": null when cancelled, else a
// path, or a list of paths for an open dialog with `multiple`.
Json run_file_dialog(GtkWindow* parent, const Json& options, bool saving) {
  const bool directory = bool_field(options, "directory");
  const bool multiple = bool_field(options, "multiple");
  const std::string title = string_field(options, "title");
  // Saving wins over `directory`, and further down over `multiple`: a save dialog has exactly one
  // target.
  const GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The native dialog is a plain object and not a widget, so this function owns the reference and
  // ends with g_object_unref instead of destroying a widget. A null title lets GTK choose its own.
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action,
                                  saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, !saving && multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options);
  set_default_path(chooser, string_field(options, "defaultPath"), saving);

  Json answer = nullptr;
  // This runs a nested main loop until the user answers, so other events and calls can be handled
  // before it returns. The caller resolves its invocation only afterwards.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Both the list and the names in it belong to the caller. The Json array copies each name, so
    // they can be freed before the answer is put together.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    Json paths = Json::array();
    for (GSList* item = files; item != nullptr; item = item->next) {
      paths.push_back(static_cast<char*>(item->data));
    }
    g_slist_free_full(files, g_free);
    // The shape follows the request and not the number of files: with `multiple`, one chosen file
    // still gives a list of one, and without it the answer is a plain string.
    if (!saving && multiple) {
      answer = paths;
    } else if (!paths.empty()) {
      answer = paths.front();
    }
  }
  g_object_unref(dialog);
  return answer;
}

// Blocks in a nested main loop until the dialog is closed, then answers true whichever way it was
// closed. The message goes through "%s", so a percent sign in it is shown and not read as a
// format.
Json run_message_dialog(GtkWindow* parent, const Json& args) {
  const std::string message = string_field(args, "message");
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  if (auto title = string_field(args, "title"); !title.empty()) {
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return true;
}

// Takes only whole numbers that are not negative: 7 passes, while -1, 1.5 and "7" give nullopt, as
// does a missing key.
std::optional<std::uint32_t> id_field(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_number_unsigned())
    return std::nullopt;
  return args[key].get<std::uint32_t>();
}

}  // namespace

// Compares the command with each known name in turn. True means the call has been answered here,
// by a resolve or a reject; false means it was not answered and is still the caller's to handle.
bool run_builtin_command(GtkShellApp& app, GtkShellWindow& window, Invocation& call) {
  const std::string& command = call.command;
  const Json& args = call.args;
  GtkWindow* gtk_window = window.gtk_window();

  if (command == "plugin:event|listen") {
    // The id that add_listener returns goes back to the page, which hands it in again as `eventId`
    // to unlisten.
    const auto handler = id_field(args, "handler");
    const std::string event = string_field(args, "event");
    if (!handler || event.empty()) {
      call.reject(Json("invalid args for command `listen`: expected `event` and `handler`"));
    } else {
      resolve(call, window.add_listener(event, *handler));
    }
    return true;
  }
  if (command == "plugin:event|unlisten") {
    // Unlisten resolves with null even without a usable id, so the page can repeat it without an
    // error.
    if (const auto event_id = id_field(args, "eventId")) {
      window.remove_listener(string_field(args, "event"), *event_id);
    }
    resolve(call, nullptr);
    return true;
  }
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") {
    // An event sent without a payload goes out with JSON null.
    app.emit(string_field(args, "event"),
             args.is_object() ? args.value("payload", Json()) : Json());
    resolve(call, nullptr);
    return true;
  }
  if (command == "plugin:dialog|open" || command == "plugin:dialog|save") {
    const Json options = args.is_object() ? args.value("options", Json::object()) : Json::object();
    resolve(call, run_file_dialog(gtk_window, options, command == "plugin:dialog|save"));
    return true;
  }
  if (command == "plugin:dialog|message") {
    resolve(call, run_message_dialog(gtk_window, args));
    return true;
  }

  const auto& context = app.context();
  // The comma form answers the call and returns true in one statement, since resolve itself
  // returns nothing.
  if (command == "plugin:app|name") return resolve(call, context.product_name), true;
  if (command == "plugin:app|version") return resolve(call, context.version), true;
  if (command == "plugin:app|identifier") return resolve(call, context.identifier), true;
  // These functions report the WebKitGTK library loaded at run time, which can be newer than the
  // headers the program was built with.
  if (command == "plugin:app|shell_version") {
    return resolve(call, std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version())),
           true;
  }
  if (command == "plugin:app|supports_multiple_windows") return resolve(call, false), true;
  if (command == "plugin:app|bundle_type") return resolve(call, nullptr), true;

  // Shared ending of the yes/no queries. A failed query rejects the call with its error but still
  // returns true, because the command was recognised and answered.
  auto answer_query = [&](Result<bool> value) {
    if (value) {
      resolve(call, *value);
    } else {
      call.reject(Json(value.error()));
    }
    return true;
  };
  if (command == "plugin:window|is_maximized") return answer_query(window.is_maximized());
  if (command == "plugin:window|is_fullscreen") return answer_query(window.is_fullscreen());
  if (command == "plugin:window|is_minimized") return answer_query(window.is_minimized());
  if (command == "plugin:window|is_visible") return answer_query(window.is_visible());
  // The queries above go through the window object, which reports a destroyed window itself. Those
  // below hand the GTK pointer straight to GTK, so they must not be reached with null.
  if (gtk_window == nullptr) return false;
  if (command == "plugin:window|is_decorated")
    return answer_query(gtk_window_get_decorated(gtk_window));
  if (command == "plugin:window|is_resizable")
    return answer_query(gtk_window_get_resizable(gtk_window));
  if (command == "plugin:window|is_focused") return answer_query(gtk_window_is_active(gtk_window));
  if (command == "plugin:window|title") {
    const char* title = gtk_window_get_title(gtk_window);
    return resolve(call, title ? title : ""), true;
  }
  if (command == "plugin:window|scale_factor") {
    return resolve(call, gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window))), true;
  }
  if (command == "plugin:window|inner_size" || command == "plugin:window|outer_size") {
    // GTK measures in logical pixels, and the page gets device pixels: 800 by 600 at scale factor
    // 2 is answered as 1600 by 1200.
    gint width = 0, height = 0;
    gtk_window_get_size(gtk_window, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window));
    return resolve(call, Json{{"width", width * scale}, {"height", height * scale}}), true;
  }
  return false;
}

}  // namespace mendrel::platform
