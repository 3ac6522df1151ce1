// Loopback stand-ins for the requests a document or a model names: reachable only while
// the endpoints allow loopback, as the test-seam program allows it.
#pragma once

#include "base/endpoints.h"

namespace mendrel::testing {

inline void allow_loopback(bool allowed) {
  endpoints::RemoteEndpoints replaced;
  replaced.allow_loopback = allowed;
  endpoints::replace(replaced);
}

}  // namespace mendrel::testing
