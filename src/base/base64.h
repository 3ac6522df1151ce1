// Strict Base64 (RFC 4648): the standard alphabet, canonical padding, no white
// space, no stray bits in the last symbol. GLib's decoder skips what it does not
// know, so data that must be exact is read here.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace mendrel::base {

// The bytes, or the first fault: "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {length}", "Invalid last symbol {byte}, offset {offset}."
// or "Invalid padding" (offsets count bytes from 0, byte values in decimal).
Result<std::string> decode_base64(std::string_view text);

}  // namespace mendrel::base
