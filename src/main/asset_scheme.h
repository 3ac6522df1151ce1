// The `mendrel-asset` URI scheme: a document's media served to the page, whole
// or one byte range at a time so that audio and video can seek. The same
// handler answers the custom scheme and the loopback listener that the media
// player uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "main/scheme_responses.h"

namespace mendrel::schemes {

// A data URL's bytes and media type, or nothing when it does not decode.
struct DecodedDataUrl {
  std::string bytes;
  std::string mime_type;
};
std::optional<DecodedDataUrl> decode_data_url(std::string_view url,
                                              std::string_view fallback_mime_type);

// The handler, with the body left to be read as it is sent. An external address
// naming the loopback listener on `listener_port` (when not 0) is refused.
StreamedResponse serve_asset(const AppState& state, const SchemeRequest& request,
                             std::uint16_t listener_port);

// The custom scheme's handler: the same answer with its body read into memory. A
// medium on the web is fetched on the application's worker set, which answers.
void serve_asset_request(platform::App& app, const SchemeRequest& request,
                         platform::SchemeResponder respond);

// Start-up: serves the handler over `state` on the loopback listener for the
// media player and answers the asset URL prefix that points at it. The listener
// is kept as managed state for the life of the application.
Result<std::string> start_asset_listener(platform::App& app, const AppState& state);

}  // namespace mendrel::schemes
