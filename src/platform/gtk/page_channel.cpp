// The page side of a window: the command channel (the relay's scripts, the calls
// it posts and their answers) and the events delivered to the page's listeners.
#include "base/glib_handle.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/page_ipc_script.h"
#include "platform/main_thread.h"
#include "platform/page_message.h"

namespace mendrel::platform {
namespace {

using ReplyHandle = base::GlibHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptHandle = base::GlibHandle<WebKitUserScript, webkit_user_script_unref>;

// Answers one page message exactly once; an unanswered call is rejected when
// the last copy of its responder goes away, so no promise is left waiting.
// The answer is made in the message's own script context: a fresh context per
// answer crashed the page's web process after a few dozen calls.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (reply_ != nullptr) send(R"({"ok":false,"error":"The command gave no answer."})");
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void resolve(const std::string& json_text) { send(R"({"ok":true,"value":)" + json_text + "}"); }
  void reject(const Json& error) {
    send(R"({"ok":false,"error":)" + error.dump(-1, ' ', false, Json::error_handler_t::replace) +
         "}");
  }

 private:
  void send(const std::string& envelope) {
    if (reply_ == nullptr) return;
    auto answer = std::make_shared<Answer>(std::move(reply_), std::move(context_), envelope);
    // Delivering gives the references back, so they are released on the main thread.
    auto deliver = [answer] {
      const ReplyHandle reply = std::move(answer->reply);
      const base::ObjectHandle<JSCContext> context = std::move(answer->context);
      const base::ObjectHandle<JSCValue> value(
          jsc_value_new_string(context.get(), answer->envelope.c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
    };
    if (on_main_thread()) {
      deliver();
    } else {
      post_to_main(deliver);
    }
  }

  struct Answer {
    ReplyHandle reply;
    base::ObjectHandle<JSCContext> context;
    std::string envelope;
  };

  ReplyHandle reply_;
  base::ObjectHandle<JSCContext> context_;
};

// Runs at document start in the top frame only; `world` null is the page's own world.
void add_top_frame_script(WebKitUserContentManager* content, const std::string& source,
                          const char* world) {
  const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto start = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const UserScriptHandle script(
      world != nullptr
          ? webkit_user_script_new_for_world(source.c_str(), frames, start, world, nullptr, nullptr)
          : webkit_user_script_new(source.c_str(), frames, start, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

std::string event_payload_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void GtkShellWindow::open_page_channel(WebKitUserContentManager* content) {
  // The channel's relay first, so the page's first call finds it.
  add_top_frame_script(content, page_channel_script(), kIpcWorldName);
  add_top_frame_script(content, page_ipc_script() + app_.builder().init_script, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kIpcHandlerName,
                                                                         kIpcWorldName);
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kIpcHandlerName).c_str(),
                   G_CALLBACK(handle_script_message), this);
}

bool GtkShellWindow::is_own_page() const {
  if (view_ == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && std::string_view(uri).starts_with(app_.app_origin());
}

// Only the channel's relay in the top frame can post here (see page_ipc_script.h).
// No message, however malformed, may end the process: every field is read with
// its type, and the dispatcher turns anything a command throws into a rejection.
void GtkShellWindow::handle_script_message(WebKitUserContentManager*, JSCValue* message,
                                           WebKitScriptMessageReply* reply, gpointer self) {
  auto& window = *static_cast<GtkShellWindow*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  if (!window.is_own_page()) {
    pending->reject(Json("Calls are accepted only from the application's own page."));
    return;
  }
  if (!jsc_value_is_string(message)) {
    pending->reject(Json("The call could not be read: it is not JSON text."));
    return;
  }
  const base::TextHandle text(jsc_value_to_string(message));
  auto parsed = read_page_message(text.get());
  if (!parsed) {
    pending->reject(Json(parsed.error()));
    return;
  }
  if (parsed->drag) {
    auto dragged = window.start_dragging();
    if (dragged) {
      pending->resolve("null");
    } else {
      pending->reject(Json(dragged.error()));
    }
    return;
  }
  Invocation call;
  call.command = std::move(parsed->command);
  call.bytes_payload = parsed->bytes;
  call.args = std::move(parsed->args);
  call.window = window.shared_from_this();
  call.app = &window.app_;
  call.resolve = [pending](std::string json_text) { pending->resolve(json_text); };
  call.reject = [pending](Json value) { pending->reject(value); };
  window.app_.handle_invocation(call);
}

void GtkShellWindow::deliver_event(const std::string& event, const Json& payload) {
  deliver_event_text(event, event_payload_json(payload));
}

void GtkShellWindow::deliver_event_text(const std::string& event, const std::string& payload_json) {
  auto found = listeners_.find(event);
  if (view_ == nullptr || found == listeners_.end() || found->second.empty()) return;
  Json targets = Json::array();
  for (const auto& [event_id, handler_id] : found->second)
    targets.push_back({event_id, handler_id});
  const std::string script = "window.__MENDREL_IPC__ && window.__MENDREL_IPC__.__emit(" +
                             event_payload_json(event) + ", " + payload_json + ", " +
                             event_payload_json(targets) + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::uint32_t GtkShellWindow::add_listener(const std::string& event, std::uint32_t handler_id) {
  const auto event_id = next_event_id_++;
  listeners_[event][event_id] = handler_id;
  return event_id;
}

void GtkShellWindow::remove_listener(const std::string& event, std::uint32_t event_id) {
  if (auto found = listeners_.find(event); found != listeners_.end()) found->second.erase(event_id);
}

}  // namespace mendrel::platform
