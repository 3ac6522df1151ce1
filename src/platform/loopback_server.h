// A loopback HTTP listener that serves one URI-scheme handler to the web view's
// media player, which cannot load custom schemes. It binds 127.0.0.1 on an
// ephemeral port and answers only requests whose path starts with a random
// per-launch token and whose Host names the loopback address; everything else
// gets 404 before the handler runs.
//
// Any local process can reach it, so it holds its ground: it accepts on a thread
// of its own, reads no more than a request head (a body is never read: only GET
// and HEAD are answered, 405 otherwise), drops a connection whose head does not
// arrive in time, holds a bounded number of connections, and pauses rather than
// stops when the process runs out of descriptors. Each request is answered on a
// worker of its own, so a slow medium holds up neither another request nor the
// main loop; every answer closes its connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/byte_source.h"
#include "platform/shell.h"
#include "platform/worker_set.h"

namespace mendrel::platform {

// A scheme answer whose body is pulled slice by slice as the client reads it.
struct StreamedResponse {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::shared_ptr<base::ByteSource> body;  // never null
};

// Called on the request's own worker, never on the main loop.
using StreamedHandler = std::function<StreamedResponse(const SchemeRequest&)>;

// The response with its body read whole into memory.
Result<SchemeResponse> read_streamed_response(const StreamedResponse& response);

class LoopbackServer {
 public:
  // Listens and serves `handler` until the returned object is destroyed; each
  // answer runs on `workers`.
  static Result<std::unique_ptr<LoopbackServer>> start(StreamedHandler handler,
                                                       std::shared_ptr<WorkerSet> workers);
  virtual ~LoopbackServer() = default;

  virtual std::uint16_t port() const = 0;
  virtual const std::string& token() const = 0;
  // "http://127.0.0.1:{port}/{token}/": every URL this listener serves starts with it.
  std::string base_url() const;
};

}  // namespace mendrel::platform
