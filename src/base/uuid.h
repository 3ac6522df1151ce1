// Random identifiers: row ids, session ids and unique file-name parts.
#pragma once

#include <string>

namespace mendrel {

// A new random (version 4) UUID in lower-case text form.
std::string new_uuid();

}  // namespace mendrel
