// The shell's built-in commands ("plugin:{area}|{command}"): the page's event
// listeners and events, file and message dialogs, and read-only facts of the
// application and its window. The dispatcher lets a call through only when the
// compiled-in capability grants its key to the calling window. Arguments are read
// leniently, as the page's shell library sends them: a field that is missing or
// of another type reads as empty.
#include <limits>

#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

using platform::FileDialogRequest;
using platform::WindowDetails;
using WindowPtr = std::shared_ptr<platform::Window>;

// An input that passes the whole argument value on, for handlers that pick out their fields
// themselves.
Result<Json> take_all_args(const Invocation& call) {
  return call.args;
}

// The object test comes first because args can be any JSON value, and looking up a key makes sense
// for objects alone.
std::string string_field(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only a JSON true counts: 1 and "true" read as false.
bool bool_field(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Tells a missing id apart from 0, which is a valid one.
std::optional<std::uint32_t> id_field(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // The signed read covers both ends: 4294967295 passes, 4294967296 is too large, and an unsigned
  // number beyond the signed range, such as 18446744073709551615, turns into -1 and is dropped as
  // negative.
  const auto id = found->get<std::int64_t>();
  if (id < 0 || id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

// The result may refer into object, so object has to outlive its use and must not be a temporary.
const Json& array_field(const Json& object, const char* key) {
  // Shared by all calls and never changed, so the fallback reference stays valid after the return.
  static const Json kEmpty = Json::array();
  if (!object.is_object()) return kEmpty;
  auto found = object.find(key);
  return found != object.end() && found->is_array() ? *found : kEmpty;
}

Result<std::uint32_t> listen(const WindowPtr& window, const Json& args) {
  const auto handler = id_field(args, "handler");
  const std::string event = string_field(args, "event");
  // Handler 0 is accepted. A missing or out-of-range handler or an empty event name is an error
  // here, as the page would otherwise wait for events that cannot reach it.
  if (!handler || event.empty()) {
    return fail("invalid args for command `listen`: expected `event` and `handler`");
  }
  return window->add_listener(event, *handler);
}

void unlisten(const WindowPtr& window, const Json& args) {
  // Without a usable id there is nothing to remove, so the call does nothing and reports no error.
  if (const auto event_id = id_field(args, "eventId")) {
    window->remove_listener(string_field(args, "event"), *event_id);
  }
}

void emit(platform::App* app, const Json& args) {
  // A missing payload is sent as null, and so is the payload when the arguments are no object.
  app->emit(string_field(args, "event"), args.is_object() ? args.value("payload", Json()) : Json());
}

FileDialogRequest read_file_dialog(const Json& args, bool saving) {
  // options may still hold null or another type when the page sends one; the field readers then
  // give their empty values, so the request keeps empty fields.
  const Json options = args.is_object() ? args.value("options", Json::object()) : Json::object();
  FileDialogRequest request;
  request.saving = saving;
  request.directory = bool_field(options, "directory");
  request.multiple = bool_field(options, "multiple");
  request.title = string_field(options, "title");
  request.default_path = string_field(options, "defaultPath");
  for (const auto& filter : array_field(options, "filters")) {
    auto& entry = request.filters.emplace_back();
    entry.name = string_field(filter, "name");
    for (const auto& extension : array_field(filter, "extensions")) {
      // Entries that are not strings are skipped, leaving the filter with the rest.
      if (extension.is_string()) entry.extensions.push_back(extension.get<std::string>());
    }
  }
  return request;
}

// Null when cancelled, else a path, or a list of paths for an open dialog with `multiple`.
Json choose_files(const WindowPtr& window, const Json& args, bool saving) {
  const FileDialogRequest request = read_file_dialog(args, saving);
  const auto paths = window->choose_files(request);
  if (!paths) return nullptr;
  // With multiple, one chosen file still gives a list, ["/a.png"], where a single choice gives
  // "/a.png". A save dialog ignores multiple.
  if (!saving && request.multiple) return *paths;
  // An empty selection is reported like a cancelled one; front needs at least one path.
  return paths->empty() ? Json(nullptr) : Json(paths->front());
}

// A read-only fact of the calling window.
template <class Fact>
void define_window_fact(CommandTable& table, const std::string& name, Fact fact) {
  // fact is captured by value, as the table keeps the handler after this function returns.
  define_command(table, name, inputs(calling_window()),
                 [fact](const WindowPtr& window) -> Result<Json> {
                   // Fetched anew on each call, so the page sees the window as it is now; a
                   // failure becomes the command's error.
                   auto details = window->details();
                   if (!details) return fail(details.error());
                   return Json(fact(*details));
                 });
}

}  // namespace

void register_builtin_commands(CommandTable& table) {
  // A plain function serves as an input here, next to those made by calling_window and app_handle.
  const auto args = &take_all_args;
  define_command(table, "plugin:event|listen", inputs(calling_window(), args), listen);
  define_command(table, "plugin:event|unlisten", inputs(calling_window(), args), unlisten);
  // Both names share one handler, which reads the event and payload fields alone.
  for (const char* name : {"plugin:event|emit", "plugin:event|emit_to"}) {
    define_command(table, name, inputs(app_handle(), args), emit);
  }

  // The lambda fixes saving, the one thing in which the open and save commands differ.
  define_command(
      table, "plugin:dialog|open", inputs(calling_window(), args),
      [](const WindowPtr& window, const Json& args) { return choose_files(window, args, false); });
  define_command(
      table, "plugin:dialog|save", inputs(calling_window(), args),
      [](const WindowPtr& window, const Json& args) { return choose_files(window, args, true); });
  define_command(table, "plugin:dialog|message", inputs(calling_window(), args),
                 [](const WindowPtr& window, const Json& args) {
                   window->show_message(string_field(args, "title"), string_field(args, "message"));
                   // Answers true whatever the window does with the message.
                   return true;
                 });

  define_command(table, "plugin:app|name", inputs(app_handle()),
                 [](platform::App* app) { return app->context().product_name; });
  define_command(table, "plugin:app|version", inputs(app_handle()),
                 [](platform::App* app) { return app->context().version; });
  define_command(table, "plugin:app|identifier", inputs(app_handle()),
                 [](platform::App* app) { return app->context().identifier; });
  define_command(table, "plugin:app|shell_version", inputs(app_handle()),
                 [](platform::App* app) { return app->shell_version(); });
  define_command(table, "plugin:app|supports_multiple_windows", inputs(), [] { return false; });
  // Wrapped in Json, as a bare nullptr would give the lambda a return type of its own.
  define_command(table, "plugin:app|bundle_type", inputs(), [] { return Json(nullptr); });

  // These four ask the window directly; the facts further down go through details, which can fail.
  define_command(table, "plugin:window|is_maximized", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_maximized(); });
  define_command(table, "plugin:window|is_fullscreen", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_fullscreen(); });
  define_command(table, "plugin:window|is_minimized", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_minimized(); });
  define_command(table, "plugin:window|is_visible", inputs(calling_window()),
                 [](const WindowPtr& window) { return window->is_visible(); });
  define_window_fact(table, "plugin:window|is_decorated",
                     [](const WindowDetails& window) { return window.decorated; });
  define_window_fact(table, "plugin:window|is_resizable",
                     [](const WindowDetails& window) { return window.resizable; });
  define_window_fact(table, "plugin:window|is_focused",
                     [](const WindowDetails& window) { return window.focused; });
  define_window_fact(table, "plugin:window|title",
                     [](const WindowDetails& window) { return window.title; });
  define_window_fact(table, "plugin:window|scale_factor",
                     [](const WindowDetails& window) { return window.scale_factor; });
  // In physical pixels; the outer size is the inner one, as the window draws its own frame.
  for (const char* name : {"plugin:window|inner_size", "plugin:window|outer_size"}) {
    define_window_fact(table, name, [](const WindowDetails& window) {
      // width and height are logical sizes: 800 by 600 at scale factor 1.5 gives 1200 by 900.
      return Json{{"width", window.width * window.scale_factor},
                  {"height", window.height * window.scale_factor}};
    });
  }
}

}  // namespace mendrel::commands
