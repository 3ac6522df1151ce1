// A scripted OpenAI-compatible endpoint on 127.0.0.1 for the agent's tests: every
// request is recorded and answered with the next queued reply (status, body, delay),
// or with 500 when the script has run out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mendrel::testing {

// One thread accepts connections and hands each to a worker thread, which serves a single request
// and closes. Tests queue replies and read the record from their own thread, so mutex_ guards the
// queue, the record and the growth of the worker list.
class ModelStandIn {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    int delay_ms = 0;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  struct Received {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Gives the first match, ignoring case. A missing header and an empty one both give "", so use
    // has_header to tell them apart.
    std::string header(const std::string& name) const {
      for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
      }
      return {};
    }
    bool has_header(const std::string& name) const {
      for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
      }
      return false;
    }
    // Throws when the body is not valid JSON.
    nlohmann::json json() const { return nlohmann::json::parse(body); }
  };

  ModelStandIn() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    // The port was left 0 for bind, so the kernel picked a free one; getsockname tells which.
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket listens, port_ is set and the members the thread uses are
    // built.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // The shutdown wakes the blocked accept4 with an error, which ends accept_loop. The acceptor is
  // joined before the workers, so no worker can be added while they are being joined. A worker
  // still in its scripted delay holds up the destructor until it is done.
  ~ModelStandIn() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
  }
  ModelStandIn(const ModelStandIn&) = delete;
  ModelStandIn& operator=(const ModelStandIn&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string base_url() const { return origin() + "/api/v1"; }

  // Replies are used up in the order they were pushed, whatever the path of the request.
  void push(int status, std::string body, int delay_ms = 0,
            std::vector<std::pair<std::string, std::string>> headers = {}) {
    std::lock_guard lock(mutex_);
    replies_.push_back({status, std::move(body), delay_ms, std::move(headers)});
  }
  // A reply whose message is `message` (a JSON object).
  void push_message(nlohmann::json message, int delay_ms = 0) {
    push(200, nlohmann::json{{"choices", {{{"message", std::move(message)}}}}}.dump(), delay_ms);
  }
  // push_answer("hi") queues the body
  // {"choices":[{"message":{"content":"hi","role":"assistant"}}]} with status 200.
  void push_answer(const std::string& content, int delay_ms = 0) {
    push_message({{"role", "assistant"}, {"content", content}}, delay_ms);
  }
  // Returns a copy, as workers may still be adding. A request is recorded before its reply is
  // sent, so a client that has its answer will find the request here.
  std::vector<Received> requests() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void accept_loop() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, connection] { serve(connection); });
    }
  }

  void serve(int connection) {
    std::string data;
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    std::size_t content_length = 0;
    for (;;) {
      // With the blank line found at 100 and a Content-Length of 20, the request is whole at 124
      // bytes.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + content_length) break;
      const ssize_t read = ::recv(connection, buffer, sizeof buffer, 0);
      if (read <= 0) {
        ::close(connection);
        // A connection that ends before its request is whole is not recorded and uses up no reply.
        return;
      }
      data.append(buffer, static_cast<std::size_t>(read));
      // Searches all the data so far, since the blank line may be split between two reads. Once it
      // is found, the head is not searched again.
      if (head_end == std::string::npos &&
          (head_end = data.find("\r\n\r\n")) != std::string::npos) {
        content_length = parse_head(data.substr(0, head_end)).second;
      }
    }
    auto [received, length] = parse_head(data.substr(0, head_end));
    received.body = data.substr(head_end + 4, length);
    Reply reply{500, "{\"error\":{\"message\":\"no scripted reply\"}}", 0, {}};
    {
      // Recording and taking the reply under one lock pairs them in order even when connections
      // overlap. The lock is released before the delay, so a slow reply does not hold up other
      // requests.
      std::lock_guard lock(mutex_);
      received_.push_back(received);
      if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    response += "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    for (std::size_t sent = 0; sent < response.size();) {
      const ssize_t step =
          ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (step <= 0) break;
      sent += static_cast<std::size_t>(step);
    }
    ::close(connection);
  }

  static std::pair<Received, std::size_t> parse_head(const std::string& head) {
    Received received;
    std::size_t length = 0;
    std::size_t at = head.find("\r\n");
    const std::string request_line = head.substr(0, at);
    const std::size_t first_space = request_line.find(' ');
    // In "POST /api/v1/chat HTTP/1.1" the spaces are at 4 and 17, so the path is the 12 characters
    // from 5. A query string stays part of it.
    received.path = request_line.substr(first_space + 1, request_line.rfind(' ') - first_space - 1);
    // `at` stands on the line break before the next header. The head comes without its closing
    // blank line, so the last header runs to the end of the string.
    while (at != std::string::npos && at < head.size()) {
      const std::size_t next = head.find("\r\n", at + 2);
      const std::string line =
          head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        received.headers.emplace_back(line.substr(0, colon), value);
        if (strcasecmp(line.substr(0, colon).c_str(), "Content-Length") == 0) {
          // Without this header the length stays 0 and the body is taken as empty.
          length = std::stoul(value);
        }
      }
      at = next;
    }
    return {received, length};
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::deque<Reply> replies_;
  std::vector<Received> received_;
};

}  // namespace mendrel::testing
