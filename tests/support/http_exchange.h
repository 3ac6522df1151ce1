// A raw HTTP/1.1 exchange over a loopback socket: the test writes the request
// text itself (any Host, any path) and reads the answer until the server closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

namespace mendrel::testing {

// A status of 0 means that no complete answer head arrived or the connection failed. The multimap
// keeps headers that occur more than once.
struct HttpAnswer {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

// Takes the port in host byte order. The caller owns the returned descriptor and must close it.
inline int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test process.
inline void send_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

inline HttpAnswer parse_http_answer(const std::string& raw) {
  HttpAnswer answer;
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.size() < 12) return answer;
  // In "HTTP/1.1 200 OK" the code stands at offsets 9 to 11, hence the minimum of 12 bytes above.
  answer.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  // The last header line ends at head_end, so the step past its line break leaves `line` at
  // head_end + 2 and ends the loop.
  while (line < head_end) {
    auto next = raw.find("\r\n", line);
    auto colon = raw.find(':', line);
    std::string name = raw.substr(line, colon - line);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto value_start = raw.find_first_not_of(' ', colon + 1);
    answer.headers.emplace(name, raw.substr(value_start, next - value_start));
    line = next + 2;
  }
  // The body is kept as sent; a chunked transfer coding is not undone.
  answer.body = raw.substr(head_end + 4);
  return answer;
}

// Sends `request` as written and reads until the server closes the connection.
inline HttpAnswer http_exchange(std::uint16_t port, const std::string& request) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  send_all(fd, request);
  std::string raw;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return parse_http_answer(raw);
}

// Asks for "Connection: close" because http_exchange reads until the server closes. Each line in
// `extra_headers` must bring its own "\r\n", as the blank line follows directly.
inline HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& host,
                           const std::string& extra_headers = "") {
  return http_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + host +
                                 "\r\nConnection: close\r\n" + extra_headers + "\r\n");
}

}  // namespace mendrel::testing
