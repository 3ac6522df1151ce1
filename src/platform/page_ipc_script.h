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
#include <string_view>

namespace mendrel::platform {

inline constexpr const char* kIpcHandlerName = "mendrel";

// `token` proves to the native side that a message comes from this script, which
// only the top frame of the window's own page receives.
std::string page_ipc_script(std::string_view token);

}  // namespace mendrel::platform
