// One message of the page's command channel: JSON text read field by field, so
// a malformed message is answered with an error instead of ending the process.
//
//   {"command": "settings_get_theme", "args": {...}}      a command call
//   {"command": "...", "bytes": true, "args": [1, 2, 3]}  arguments sent as raw bytes
//   {"drag": true}                                        the title bar starts a window move
//
// Nesting is limited before the reader descends, so no message can exhaust the
// stack; a lone UTF-16 surrogate in a string becomes U+FFFD; a key given twice in
// any object of the message is refused.
#pragma once

#include <string>
#include <string_view>

#include "base/json_record.h"

namespace mendrel::platform {

struct PageMessage {
  bool drag = false;
  std::string command;
  bool bytes = false;
  json::Json args = json::Json::object();  // an object; a list of byte values with `bytes`

  static constexpr auto json_fields() {
    using R = PageMessage;
    return json::record("PageMessage", json::defaulted("drag", &R::drag),
                        json::defaulted("command", &R::command),
                        json::defaulted("bytes", &R::bytes), json::defaulted("args", &R::args));
  }
};

// The message's reader: an object whose fields have their types, and whose `args`
// fit `bytes`.
Status read_json(const json::Node& node, PageMessage& out);

// The message, or "The call could not be read: {reason}".
Result<PageMessage> read_page_message(std::string_view text);

}  // namespace mendrel::platform
