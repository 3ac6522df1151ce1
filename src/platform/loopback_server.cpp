#include "platform/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>

#include "base/http_client.h"
#include "base/unique_fd.h"
#include "platform/http_request_head.h"

namespace mendrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Slices handed to the connection at a time: a client that stops reading (the
// media player seeking elsewhere) costs at most this much further reading.
constexpr std::uint64_t kChunkBytes = 256 * 1024;
// Connections held at once, answers in progress included. At the cap the oldest
// connection still sending its head makes room once it has had a moment to send
// it; until then new ones wait in the backlog.
constexpr std::size_t kMaxConnections = 64;
constexpr auto kEvictionGrace = std::chrono::seconds(1);
constexpr std::size_t kMaxHeadBytes = 16 * 1024;
// A connection whose request head has not arrived this long after it was accepted is dropped.
constexpr auto kHeadTimeLimit = std::chrono::seconds(10);
// A client that takes nothing of its answer for this long is dropped.
constexpr timeval kSendIdleLimit{60, 0};
// Out of descriptors, accepting rests this long while answers finish and free some.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

Result<std::string> random_token() {
  std::array<unsigned char, 16> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return fail("Unable to create the asset listener's token.");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xf]);
  }
  return token;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string response_head(int status, const std::vector<HttpHeader>& headers,
                          std::uint64_t length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                     std::string(http::reason_phrase(status).value_or("Unknown")) + "\r\n";
  for (const auto& header : headers) {
    if (strcasecmp(header.name.c_str(), "Content-Length") == 0) continue;
    head += header.name + ": " + header.value + "\r\n";
  }
  return head + "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// A short answer without a body; the connection closes after it.
void refuse(base::UniqueFd fd, int status, const std::vector<HttpHeader>& headers = {}) {
  std::string head = response_head(status, headers, 0);
  (void)::send(fd.get(), head.data(), head.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// What the listening thread and the answering threads share; it lives while any of them runs.
struct ListenerCore {
  StreamedHandler handler;
  std::string token;
  std::uint16_t port = 0;
  base::UniqueFd wake;  // an eventfd: an answer has finished, or the listener stops
  std::atomic<std::size_t> answering = 0;
  std::atomic<bool> stopping = false;

  void signal() {
    std::uint64_t one = 1;
    (void)::write(wake.get(), &one, sizeof one);
  }
};

void write_answer(ListenerCore& core, int fd, const SchemeRequest& request) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendIdleLimit, sizeof kSendIdleLimit);
  StreamedResponse response;
  try {
    response = core.handler(request);
  } catch (const std::exception&) {
    send_all(fd, response_head(500, {}, 0));
    return;
  }
  const std::uint64_t length = response.body->size();
  if (!send_all(fd, response_head(response.status, response.headers, length))) return;
  if (request.method == "HEAD") return;
  for (std::uint64_t offset = 0; offset < length && !core.stopping;) {
    std::uint64_t count = std::min(kChunkBytes, length - offset);
    // After the status line the only honest answer to a failed read is a cut connection.
    auto bytes = response.body->read(offset, count);
    if (!bytes || !send_all(fd, *bytes)) return;
    offset += count;
  }
}

void answer(std::shared_ptr<ListenerCore> core, base::UniqueFd fd, SchemeRequest request,
            std::stop_token stop) {
  {
    // Asked to stop (the program exits), a send waiting on a slow client ends at once.
    const std::stop_callback cut(stop, [socket = fd.get()] { ::shutdown(socket, SHUT_RDWR); });
    write_answer(*core, fd.get(), request);
  }
  ::close(fd.release());
  --core->answering;
  core->signal();
}

// A connection whose request head is still arriving.
struct PendingConnection {
  base::UniqueFd fd;
  Clock::time_point accepted;
  std::string received;

  Clock::time_point deadline() const { return accepted + kHeadTimeLimit; }
};

class SocketLoopbackServer final : public LoopbackServer {
 public:
  SocketLoopbackServer(std::shared_ptr<ListenerCore> core, std::shared_ptr<WorkerSet> workers)
      : core_(std::move(core)), workers_(std::move(workers)) {}
  ~SocketLoopbackServer() override {
    if (!thread_.joinable()) return;
    core_->stopping = true;
    core_->signal();
    thread_.join();
  }
  SocketLoopbackServer(const SocketLoopbackServer&) = delete;
  SocketLoopbackServer& operator=(const SocketLoopbackServer&) = delete;

  Status listen() {
    base::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    base::UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (socket.get() < 0 || wake.get() < 0) return fail(std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return fail(std::strerror(errno));
    }
    core_->port = ntohs(address.sin_port);
    core_->wake = std::move(wake);
    listener_ = std::move(socket);
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
      return fail(error.what());
    }
    return {};
  }

  std::uint16_t port() const override { return core_->port; }
  const std::string& token() const override { return core_->token; }

 private:
  void run() {
    Clock::time_point accept_resumes{};
    while (!core_->stopping) {
      const auto now = Clock::now();
      pending_.remove_if([&](const PendingConnection& c) { return c.deadline() <= now; });
      const bool accepting = now >= accept_resumes && has_room(now);
      std::vector<pollfd> watched{{core_->wake.get(), POLLIN, 0},
                                  {accepting ? listener_.get() : -1, POLLIN, 0}};
      auto next_event = now < accept_resumes ? accept_resumes : now + kHeadTimeLimit;
      if (is_full() && !pending_.empty()) {
        next_event = std::min(next_event, pending_.front().accepted + kEvictionGrace);
      }
      for (const auto& connection : pending_) {
        watched.push_back({connection.fd.get(), POLLIN, 0});
        next_event = std::min(next_event, connection.deadline());
      }
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_event - now);
      if (::poll(watched.data(), watched.size(), static_cast<int>(wait.count())) < 0 &&
          errno != EINTR) {
        return;
      }
      if (watched[0].revents != 0) {
        std::uint64_t count = 0;
        (void)::read(core_->wake.get(), &count, sizeof count);
      }
      auto connection = pending_.begin();
      for (std::size_t i = 2; i < watched.size(); ++i) {
        auto current = connection++;
        if (watched[i].revents != 0) receive(current);
      }
      if (watched[1].revents != 0 && !accept_waiting(now)) accept_resumes = now + kAcceptPause;
    }
  }

  bool is_full() const { return pending_.size() + core_->answering >= kMaxConnections; }

  // Whether another connection may be taken: below the cap, or by dropping the
  // oldest one still sending its head after its grace.
  bool has_room(Clock::time_point now) const {
    return !is_full() || (!pending_.empty() && pending_.front().accepted + kEvictionGrace <= now);
  }

  // Takes the waiting connections while there is room; false when the process is
  // out of descriptors.
  bool accept_waiting(Clock::time_point now) {
    while (has_room(now)) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      if (is_full()) pending_.pop_front();
      pending_.push_back({base::UniqueFd(fd), now, {}});
    }
    return true;
  }

  void receive(std::list<PendingConnection>::iterator connection) {
    std::array<char, 4096> buffer;
    std::size_t room = kMaxHeadBytes + 1 - connection->received.size();
    ssize_t got = ::recv(connection->fd.get(), buffer.data(), std::min(room, buffer.size()), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
      pending_.erase(connection);
      return;
    }
    connection->received.append(buffer.data(), static_cast<std::size_t>(got));
    auto head_end = request_head_end(connection->received);
    if (!head_end && connection->received.size() <= kMaxHeadBytes) return;
    base::UniqueFd fd = std::move(connection->fd);
    std::string received = std::move(connection->received);
    pending_.erase(connection);
    if (!head_end) return refuse(std::move(fd), 431);
    handle(std::move(fd), std::string_view(received).substr(0, *head_end));
  }

  void handle(base::UniqueFd fd, std::string_view head_text) {
    auto head = parse_request_head(head_text);
    if (!head) return refuse(std::move(fd), 400);
    if (head->method != "GET" && head->method != "HEAD") {
      return refuse(std::move(fd), 405, {{"Allow", "GET, HEAD"}});
    }
    if (!is_allowed(*head)) return refuse(std::move(fd), 404);
    SchemeRequest request{head->method,
                          "http://" + std::string(*head->header("Host")) + head->target,
                          std::move(head->headers)};
    ++core_->answering;
    auto started = workers_->start([core = core_, fd = std::move(fd),
                                    request = std::move(request)](std::stop_token stop) mutable {
      answer(std::move(core), std::move(fd), std::move(request), std::move(stop));
    });
    if (!started) --core_->answering;
  }

  bool is_allowed(const HttpRequestHead& head) const {
    if (!head.target.starts_with("/" + core_->token + "/") || head.count("Host") != 1) {
      return false;
    }
    std::string_view host = *head.header("Host");
    std::string port = ":" + std::to_string(core_->port);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  std::shared_ptr<ListenerCore> core_;
  std::shared_ptr<WorkerSet> workers_;
  base::UniqueFd listener_;
  std::list<PendingConnection> pending_;
  std::thread thread_;
};

}  // namespace

Result<SchemeResponse> read_streamed_response(const StreamedResponse& response) {
  auto body = base::read_all(*response.body);
  if (!body) return fail(body.error());
  return SchemeResponse{response.status, response.headers, std::move(*body)};
}

std::string LoopbackServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/" + token() + "/";
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(StreamedHandler handler,
                                                              std::shared_ptr<WorkerSet> workers) {
  auto token = random_token();
  if (!token) return fail(token.error());
  auto core = std::make_shared<ListenerCore>();
  core->handler = std::move(handler);
  core->token = std::move(*token);
  auto server = std::make_unique<SocketLoopbackServer>(std::move(core), std::move(workers));
  if (auto listening = server->listen(); !listening) return fail(listening.error());
  return std::unique_ptr<LoopbackServer>(std::move(server));
}

}  // namespace mendrel::platform
