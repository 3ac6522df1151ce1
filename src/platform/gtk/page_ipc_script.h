// The page side of the command channel, injected into the top frame before the
// page's own scripts. It defines one frozen global, window.__MENDREL_IPC__:
//
//   invoke(command, args = {}) -> Promise
//       Calls a command by name. `args` is a JSON-serialisable object (camelCase
//       keys), or an ArrayBuffer / typed array sent as raw bytes. Resolves with
//       the command's JSON answer; rejects with its error value (a plain string
//       for every command of the program, e.g. "Command x not found").
//   transformCallback(fn, once = false) -> number
//       Registers a page callback and returns its id (for "plugin:event|listen").
//   unregisterCallback(id)
//   listen(event, handler) -> Promise<() => Promise>
//       Registers `handler` and invokes "plugin:event|listen" with
//       {event, target: {kind: "Any"}, handler: id}. The handler receives
//       {event, id, payload}. Resolves with a function that unlistens.
//   unlisten(event, eventId) -> Promise
//       Drops the page-side registration, then invokes "plugin:event|unlisten"
//       with {event, eventId}.
//   registerListener(event, eventId, handlerId) / unregisterListener(event, eventId)
//       The page-side event registry, for a bridge that calls the two commands itself.
//
// Built-in commands the page may call (others are refused with
// "Command {key} not allowed by ACL"): "plugin:event|listen", "plugin:event|unlisten",
// "plugin:event|emit" {event, payload}, "plugin:dialog|open" {options},
// "plugin:dialog|save" {options}, "plugin:dialog|message" {message, title},
// and the read-only "plugin:app|..." and "plugin:window|is_*" queries.
#pragma once

#include <string>

namespace mendrel::platform {

inline constexpr const char* kIpcHandlerName = "mendrel";

// The script world that alone holds the native message handler. Only the top
// frame's channel script runs in it: no script of the page or of any frame can
// post to the handler, so a subframe (a sandboxed frame showing untrusted HTML)
// has no way to make calls.
inline constexpr const char* kIpcWorldName = "mendrel-channel";

// The page's calling interface above, for the page's own script world.
std::string page_ipc_script();

// The relay in kIpcWorldName: it takes each call the top frame's page script
// hands it (a DOM event on the window, which no other frame can dispatch there),
// posts the call's JSON text to the handler and hands the answer back.
std::string page_channel_script();

}  // namespace mendrel::platform
