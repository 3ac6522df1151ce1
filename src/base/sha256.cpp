/*
 * Hashes bytes in one GLib call; the explicit length lets the data contain NUL bytes.
 */
#include "base/sha256.h"

#include <glib.h>

#include "base/glib_handle.h"

namespace mendrel::base {

std::string sha256_hex(std::string_view bytes) {
  const TextHandle hex(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return hex.get();
}

}  // namespace mendrel::base
