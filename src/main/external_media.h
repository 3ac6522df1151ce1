// Media that a document links by web address, fetched on the spot for the
// asset scheme: one GET, at most 20 seconds, and a size cap so that a link
// cannot fill the memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"

namespace mendrel::schemes {

inline constexpr std::uint64_t kExternalMediaMaxBytes = 256ull * 1024 * 1024;
inline constexpr int kExternalMediaTimeoutSeconds = 20;

struct FetchedMedia {
  int status = 0;
  // The first Content-Type when it is visible ASCII and tabs only.
  std::optional<std::string> content_type;
  std::string body;
};

// Fails when the request cannot be made, times out, or the body passes the cap.
Result<FetchedMedia> fetch_external_media(const std::string& url);

}  // namespace mendrel::schemes
