// Media that a document links by web address. One plain GET runs on a thread of
// its own and hands the body on through a small buffer as it is read, so that
// neither a large nor a slow medium is held whole in memory or holds up anything
// else. The time limit bounds the way to the response head and any stall of the
// body; a body may take as long as its reader does. Only addresses on the public
// internet are asked (the public-address rule, on every redirect too).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/byte_source.h"
#include "base/result.h"
#include "platform/worker_set.h"

namespace mendrel::schemes {

inline constexpr int kExternalMediaTimeoutSeconds = 20;
// A body of unknown length is held whole, up to this size, to learn its length.
// The same bounds a single read of a streamed body, so that a caller reading a
// large medium whole is refused rather than filling the memory.
inline constexpr std::uint64_t kExternalMediaMaxHeldBytes = 32ull * 1024 * 1024;

struct ExternalMedia {
  int status = 0;
  // The first Content-Type when it is visible ASCII and tabs only.
  std::optional<std::string> content_type;
  // Read front to back (a read may start anywhere ahead of the last one); its
  // bytes are fetched as they are asked for, and dropping it ends the fetch.
  std::shared_ptr<base::ByteSource> body;
};

// The fetch runs on `workers`. Fails when the request cannot be made, no head
// arrives within the time limit, or a body of unknown length passes the cap.
Result<ExternalMedia> open_external_media(const std::string& url, platform::WorkerSet& workers);

// Whether the URL leads to the loopback listener on `port`: fetching it would
// only ask the listener itself.
bool names_loopback_listener(const std::string& url, std::uint16_t port);

}  // namespace mendrel::schemes
