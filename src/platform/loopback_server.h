// A loopback HTTP listener that serves one URI-scheme handler to the web view's
// media player, which cannot load custom schemes. It binds 127.0.0.1 on an
// ephemeral port and answers only requests whose path starts with a random
// per-launch token and whose Host names the loopback address; everything else
// gets 404 before the handler runs. It runs on the thread-default main context
// of the thread that starts it (the main thread in the application).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/byte_source.h"
#include "platform/shell.h"

namespace mendrel::platform {

// A scheme answer whose body is pulled slice by slice as the client reads it.
struct StreamedResponse {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::shared_ptr<ByteSource> body;  // never null
};

using StreamedHandler = std::function<StreamedResponse(const SchemeRequest&)>;

// The response with its body read whole into memory.
Result<SchemeResponse> read_streamed_response(const StreamedResponse& response);

class LoopbackServer {
 public:
  // Listens and serves `handler` until the returned object is destroyed.
  static Result<std::unique_ptr<LoopbackServer>> start(StreamedHandler handler);
  virtual ~LoopbackServer() = default;

  virtual std::uint16_t port() const = 0;
  virtual const std::string& token() const = 0;
  // "http://127.0.0.1:{port}/{token}/": every URL this listener serves starts with it.
  std::string base_url() const;
};

}  // namespace mendrel::platform
