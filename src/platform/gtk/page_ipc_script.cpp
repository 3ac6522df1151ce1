/*
 * Builds the two scripts that carry commands between the page and the native handler, from
 * templates whose @...@ marks are filled in on request. The page script numbers each call,
 * remembers its promise in a map and dispatches the call as a DOM event; the relay checks the
 * token, cancels the event, posts the JSON text to the handler and sends the answer back under the
 * same number. Both scripts must be filled with the same token and event names, or the two sides
 * no longer hear each other.
 */
#include "platform/gtk/page_ipc_script.h"

#include <cstdio>
#include <random>

namespace mendrel::platform {
namespace {

// Calls and answers travel between the two worlds as DOM events on the top
// window; their detail is text, "{call id}\n{JSON text}", since objects do not
// cross script worlds. A call also carries the token only these two scripts
// know: the relay takes no event made elsewhere (a same-origin frame can
// dispatch events on its parent).
constexpr std::string_view kScript = R"js((function () {
  if (window.__MENDREL_IPC__) return;
  var callToken = "@CALL_TOKEN@";
  var callbacks = new Map();
  var nextCallbackId = 1;
  var listeners = new Map();
  var waiting = new Map();
  var nextCallId = 1;

  window.addEventListener("@ANSWER_EVENT@", function (event) {
    if (typeof event.detail !== "string") return;
    var split = event.detail.indexOf("\n");
    var id = Number(event.detail.slice(0, split));
    var settle = waiting.get(id);
    if (!settle) return;
    waiting.delete(id);
    settle(event.detail.slice(split + 1));
  });

  // Resolves with the native side's answer text.
  function post(message) {
    return new Promise(function (resolve, reject) {
      var id = nextCallId++;
      waiting.set(id, resolve);
      var call = new CustomEvent("@CALL_EVENT@", { detail: callToken + "\n" + id + "\n" + message, cancelable: true });
      if (window.dispatchEvent(call)) {
        waiting.delete(id);
        reject("The native side is not available.");
      }
    });
  }

  function invoke(command, args) {
    if (args === undefined) args = {};
    var isBytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    var message;
    try {
      var payload = isBytes
        ? Array.from(args instanceof ArrayBuffer ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength))
        : args;
      message = JSON.stringify({ command: String(command), bytes: isBytes, args: payload });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  // The title bar's drag region: the shell moves the window itself, as a native frame would.
  function startDragging() {
    return post(JSON.stringify({ drag: true })).then(function () { return null; }, function () { return null; });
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

// The relay's preventDefault is also its receipt: dispatchEvent runs the listener before it
// returns and gives false for a cancelled event, so the page's post() knows the call was taken and
// otherwise rejects at once. Once the prefix is cut, a detail of token, "7" and JSON text leaves
// "7\n{...}"; the first newline is at 1, so the id is "7" and the rest is posted. Only that first
// newline counts, so the JSON may hold more. A failed post or an answer that isn't text becomes an
// ok:false envelope, which the page turns into a rejection.
constexpr std::string_view kChannelScript = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@HANDLER@;
  if (!channel) return;
  var noAnswer = JSON.stringify({ ok: false, error: "The native side gave no answer." });
  var callPrefix = "@CALL_TOKEN@\n";
  window.addEventListener("@CALL_EVENT@", function (event) {
    if (typeof event.detail !== "string" || event.detail.slice(0, callPrefix.length) !== callPrefix) return;
    event.preventDefault();
    var call = event.detail.slice(callPrefix.length);
    var split = call.indexOf("\n");
    var id = call.slice(0, split);
    function answer(text) {
      window.dispatchEvent(new CustomEvent("@ANSWER_EVENT@", { detail: id + "\n" + text }));
    }
    channel.postMessage(call.slice(split + 1)).then(
      function (text) { answer(typeof text === "string" ? text : noAnswer); },
      function (error) { answer(JSON.stringify({ ok: false, error: String(error) })); });
  });
})();
)js";

// Replaces in place. `from` must not be empty: an empty string is found at every position, so the
// loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again: "a" to "aa" in "ab" gives "aab", and the next search starts at 2.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// New for every run of the program, so no page can know it beforehand.
const std::string& call_token() {
  // Made once, at the first call, and then shared: the page script and the relay are filled in by
  // separate calls, and with two different tokens the relay would ignore each call the page makes.
  static const std::string token = [] {
    std::random_device random;
    std::string hex;
    for (int word = 0; word < 4; ++word) {
      // Eight hex digits and the terminating zero.
      char chunk[9];
      // The zero padding keeps each word at eight digits (255 becomes "000000ff"), so the four
      // words give 32 characters. Hex digits need no escaping inside the scripts' string literals.
      std::snprintf(chunk, sizeof chunk, "%08x", static_cast<unsigned>(random()));
      hex += chunk;
    }
    return hex;
  }();
  return token;
}

// Works on a copy, so the templates stay as they are. A mark that a template lacks is simply not
// found, as with the handler's name in the page script.
std::string fill_in(std::string_view source) {
  std::string script(source);
  replace_all(script, "@CALL_TOKEN@", call_token());
  // The name lands behind a dot in the relay, as a property name, so it has to be a valid
  // JavaScript identifier.
  replace_all(script, "@HANDLER@", kIpcHandlerName);
  // The event names are set here for both scripts, which keeps the dispatching and the listening
  // side in step.
  replace_all(script, "@CALL_EVENT@", "mendrel-ipc-call");
  replace_all(script, "@ANSWER_EVENT@", "mendrel-ipc-answer");
  return script;
}

}  // namespace

std::string page_ipc_script() {
  return fill_in(kScript);
}

std::string page_channel_script() {
  return fill_in(kChannelScript);
}

}  // namespace mendrel::platform
