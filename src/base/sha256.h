// SHA-256 digests as text, the content hash of documents and of version copies.
#pragma once

#include <string>
#include <string_view>

namespace mendrel::base {

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace mendrel::base
