/*
 * Builds the JavaScript that gives a page its command channel, by filling two placeholders in a
 * fixed script. In the page, calls leave as JSON text that carries the token, and the reply text
 * settles the promise. Events come back the other way: the native side passes id pairs to
 * `__emit`, which looks up the page functions in the same callback table that `listen` fills.
 */
#include "platform/page_ipc_script.h"

namespace mendrel::platform {
namespace {

// A second run in one page must return early, since redefining the locked global would throw.
// `listen` stores its callback before invoking, because the message carries its id, and removes it
// if the call is refused. If the first handler gets id 1 and the native side answers 7,
// `listeners` maps 7 to 1; `unlisten(event, 7)` then deletes callback 1 before the native call, so
// an event still under way finds no callback and is skipped. A typed array sends just its own
// window of the buffer, hence the offset and length.
constexpr std::string_view kScript = R"js((function () {
  if (window.__MENDREL_IPC__) return;
  var token = "@TOKEN@";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@HANDLER@;
  var callbacks = new Map();
  var nextCallbackId = 1;
  var listeners = new Map();

  function invoke(command, args) {
    if (args === undefined) args = {};
    if (!channel) return Promise.reject("The native side is not available.");
    var isBytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var message;
    try {
      var payload = isBytes
        ? Array.from(args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength))
        : args;
      message = JSON.stringify({ token: token, command: String(command), bytes: isBytes, args: payload });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(message).then(function (text) {
      if (typeof text !== "string") throw "The native side gave no answer.";
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  // The title bar's drag region: the shell moves the window itself, as a native frame would.
  function startDragging() {
    if (!channel) return Promise.resolve(null);
    return channel.postMessage(JSON.stringify({ token: token, drag: true })).then(function () { return null; });
  }

  function transformCallback(fn, once) {
    var id = nextCallbackId++;
    callbacks.set(id, function (value) {
      if (once) callbacks.delete(id);
      return fn(value);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function registerListener(event, eventId, handlerId) {
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(eventId, handlerId);
  }

  function unregisterListener(event, eventId) {
    var byId = listeners.get(event);
    if (!byId || !byId.has(eventId)) return;
    unregisterCallback(byId.get(eventId));
    byId.delete(eventId);
  }

  function unlisten(event, eventId) {
    unregisterListener(event, eventId);
    return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
  }

  function listen(event, handler) {
    var handlerId = transformCallback(handler);
    return invoke("plugin:event|listen", { event: event, target: { kind: "Any" }, handler: handlerId })
      .then(function (eventId) {
        registerListener(event, eventId, handlerId);
        return function () { return unlisten(event, eventId); };
      }, function (error) {
        unregisterCallback(handlerId);
        throw error;
      });
  }

  // Called by the native side with the [eventId, handlerId] pairs listening to `event`.
  function emitToListeners(event, payload, targets) {
    targets.forEach(function (target) {
      var callback = callbacks.get(target[1]);
      if (!callback) return;
      try {
        callback({ event: event, id: target[0], payload: payload });
      } catch (error) {
        console.error(error);
      }
    });
  }

  Object.defineProperty(window, "__MENDREL_IPC__", {
    value: Object.freeze({
      invoke: invoke,
      startDragging: startDragging,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      listen: listen,
      unlisten: unlisten,
      registerListener: registerListener,
      unregisterListener: unregisterListener,
      __emit: emitToListeners,
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)js";

// `from` must not be empty: an empty text matches at every position and the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // expanded again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The token lands unescaped inside a quoted JavaScript string, so it must hold no quote, backslash
// or line break.
std::string page_ipc_script(std::string_view token) {
  std::string script(kScript);
  replace_all(script, "@TOKEN@", token);
  // The name follows a dot in the script, giving `handlers.mendrel`, so it must be a valid
  // JavaScript identifier.
  replace_all(script, "@HANDLER@", kIpcHandlerName);
  return script;
}

}  // namespace mendrel::platform
