/*
 * Copies the random UUID text that GLib allocates into a std::string before the handle goes out of
 * scope.
 */
#include "base/uuid.h"

#include "base/glib_handle.h"

namespace mendrel {

std::string new_uuid() {
  const base::TextHandle text(g_uuid_string_random());
  return text.get();
}

}  // namespace mendrel
