/*
 * Runs a LoopbackServer on a main loop thread and talks to it over real sockets as a client would.
 * Requests that carry the token and a loopback host reach the fixture's handler, which counts them
 * and answers with a body that counts the bytes read from it. With these two counters the tests
 * tell what the listener refused by itself and how far it read. Later tests put it under strain
 * with clients that stop reading, half-sent heads and a lack of descriptors.
 */
#include "platform/loopback_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/http_exchange.h"
#include "support/main_loop_thread.h"

namespace mendrel::platform {
namespace {

using testing::http_get;

// Counts every byte asked of it: the listener must read only what it sends.
class CountingSource : public base::ByteSource {
 public:
  explicit CountingSource(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  // The byte at position n is the letter n modulo 26 after 'a', whatever the offset of the read,
  // so 0 gives 'a', 25 gives 'z' and 26 gives 'a' again. A test can therefore check any part of a
  // body.
  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    bytes_read += length;
    std::string bytes(length, '\0');
    for (std::uint64_t i = 0; i < length; ++i)
      bytes[i] = static_cast<char>('a' + (offset + i) % 26);
    return bytes;
  }
  // Atomic because the answers read in workers while the test thread looks at the count.
  std::atomic<std::uint64_t> bytes_read = 0;

 private:
  std::uint64_t size_;
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is started on the loop's thread, and TearDown destroys it on that same thread
    // before the loop goes.
    loop_.run([this] {
      auto started = LoopbackServer::start(
          [this](const SchemeRequest& request) {
            ++handled_;
            last_request_ = request;
            // The body is looked up at each request, so a test changes the next answer by
            // replacing source_ first.
            return StreamedResponse{200, {{"Content-Type", "text/plain"}}, source_};
          },
          workers_);
      ASSERT_TRUE(started.has_value()) << started.error();
      server_ = std::move(*started);
    });
  }
  void TearDown() override {
    loop_.run([this] { server_.reset(); });
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  std::string asset_target() const {
    return "/" + server_->token() + "/asset?assetPath=a&documentPath=b";
  }

  testing::MainLoopThread loop_;
  std::unique_ptr<LoopbackServer> server_;
  std::shared_ptr<CountingSource> source_ = std::make_shared<CountingSource>(10);
  std::atomic<int> handled_ = 0;
  SchemeRequest last_request_;
  // Last: answers still running end before anything they use goes.
  std::shared_ptr<WorkerSet> workers_ = std::make_shared<WorkerSet>();
};

TEST_F(LoopbackServerTest, ServesTheHandlerUnderTheTokenToALoopbackHost) {
  EXPECT_EQ(server_->base_url(),
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + server_->token() + "/");
  EXPECT_EQ(server_->token().size(), 32u);
  // The handler ignores the range and answers 200 with all ten bytes, and the listener passes on
  // just that. Ranges are the handler's business; the listener only hands it the header.
  auto answer = http_get(server_->port(), asset_target(), host(), "Range: bytes=1-2\r\n");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "abcdefghij");
  EXPECT_EQ(answer.headers.find("content-type")->second, "text/plain");
  EXPECT_EQ(handled_, 1);
  EXPECT_NE(last_request_.url.find("?assetPath=a&documentPath=b"), std::string::npos);
  bool saw_range = false;
  for (const auto& header : last_request_.headers) saw_range |= header.value == "bytes=1-2";
  EXPECT_TRUE(saw_range);

  auto by_name =
      http_get(server_->port(), asset_target(), "localhost:" + std::to_string(server_->port()));
  EXPECT_EQ(by_name.status, 200);
}

TEST_F(LoopbackServerTest, AnswersEverythingElse404WithoutCallingTheHandler) {
  const std::string token = server_->token();
  const std::string port = std::to_string(server_->port());
  struct Case {
    std::string target;
    std::string host;
  };
  // The first four rows spoil the path: no token, one character too many, one too few (31 of 32),
  // and a token that is not the first part. The other four spoil the host: a foreign name, no
  // port, a wrong port, and a name that merely begins with the address.
  const Case cases[] = {
      {"/asset?assetPath=a&documentPath=b", host()},
      {"/" + token + "x/asset?assetPath=a&documentPath=b", host()},
      {"/" + token.substr(0, 31) + "/asset?assetPath=a&documentPath=b", host()},
      {"/x/" + token + "/asset?assetPath=a&documentPath=b", host()},
      {asset_target(), "evil.example:" + port},
      {asset_target(), "127.0.0.1"},
      {asset_target(), "127.0.0.1:1"},
      {asset_target(), "127.0.0.1.evil.example:" + port},
  };
  for (const auto& test : cases) {
    auto answer = http_get(server_->port(), test.target, test.host);
    EXPECT_EQ(answer.status, 404) << test.target << " " << test.host;
  }
  // HTTP/1.0 allows a request without a Host header, but here the missing header counts as a wrong
  // host.
  auto without_host =
      testing::http_exchange(server_->port(), "GET " + asset_target() + " HTTP/1.0\r\n\r\n");
  EXPECT_EQ(without_host.status, 404);
  EXPECT_EQ(handled_, 0);
  EXPECT_EQ(source_->bytes_read, 0u);
}

TEST_F(LoopbackServerTest, StreamsALargeBodyAndStopsReadingWhenTheClientLeaves) {
  source_ = std::make_shared<CountingSource>(8ull << 20);
  auto answer = http_get(server_->port(), asset_target(), host());
  ASSERT_EQ(answer.body.size(), 8ull << 20);
  // Position 26 starts the alphabet again, which shows that the pieces of the body arrive in
  // order.
  EXPECT_EQ(answer.body.substr(26, 3), "abc");
  EXPECT_EQ(source_->bytes_read, 8ull << 20);

  // A body of 512 MiB cannot fit into the socket buffers, so the listener can get through it only
  // if the client keeps reading.
  source_ = std::make_shared<CountingSource>(512ull << 20);
  int fd = testing::connect_loopback(server_->port());
  testing::send_all(fd, "GET " + asset_target() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  char buffer[4096];
  ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
  ::close(fd);
  // The bound leaves ample room for what was buffered before the client left, yet is an eighth of
  // the body.
  EXPECT_LT(source_->bytes_read, 64ull << 20);
}

// A client socket that gives up on a silent server after `seconds`.
int connect_with_time_limit(std::uint16_t port, int seconds) {
  // A failed connection is handed back as a negative descriptor for the caller to check.
  int fd = testing::connect_loopback(port);
  timeval limit{seconds, 0};
  if (fd >= 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  return fd;
}

// Everything the server sends until it closes (or the time limit passes).
std::string read_until_closed(int fd) {
  // recv gives 0 when the server closes and -1 on a reset or time limit, and each of them ends the
  // loop. The descriptor is closed here, so the caller must not close it again.
  std::string raw;
  char buffer[65536];
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, got);
  ::close(fd);
  return raw;
}

TEST_F(LoopbackServerTest, AnAnswerToAClientThatTakesNothingEndsWhenTheWorkersStop) {
  source_ = std::make_shared<CountingSource>(512ull << 20);
  // Watches the body without keeping it alive, so that its end can be seen once the fixture has
  // let go of it.
  const std::weak_ptr<CountingSource> body = source_;
  int fd = connect_with_time_limit(server_->port(), 10);
  testing::send_all(fd, "GET " + asset_target() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  char first[4096];
  ASSERT_GT(::recv(fd, first, sizeof first, 0), 0);
  source_.reset();  // the answer holds the body alone
  // The client takes nothing more: the answer soon waits in a send.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const auto stop_began = std::chrono::steady_clock::now();
  // The worker sits in a send that the client will never make room for, so the stop has to break
  // that send to keep within its limit.
  EXPECT_TRUE(workers_->stop_and_join(kWorkerExitLimit));
  EXPECT_LT(std::chrono::steady_clock::now() - stop_began, kWorkerExitLimit);
  // Nothing else holds the body, so its end shows that the answer was really dropped.
  EXPECT_TRUE(body.expired());
  // The connection is cut: what was sent before the stop arrives, then the end.
  EXPECT_LT(read_until_closed(fd).size(), 64ull << 20);
  EXPECT_EQ(handled_, 1);
}

TEST_F(LoopbackServerTest, AnswersOnlyGetAndHeadAndRefusesMalformedHeads) {
  struct Case {
    std::string request;
    int status;
  };
  // Starts with the space after the method and stops before the blank line, so that a row can put
  // a method in front and add headers behind.
  const std::string head = " " + asset_target() + " HTTP/1.1\r\nHost: " + host() + "\r\n";
  // Besides the wrong methods, the rows cover a line that is no request, an unsupported version, a
  // header line starting with a space, a second Host header and a head of more than 20,000 bytes.
  const Case cases[] = {
      {"GET" + head + "\r\n", 200},
      {"HEAD" + head + "\r\n", 200},
      {"POST" + head + "Content-Length: 5\r\n\r\nhello", 405},
      {"PUT" + head + "Content-Length: 5\r\n\r\nhello", 405},
      {"DELETE" + head + "\r\n", 405},
      {"OPTIONS" + head + "\r\n", 405},
      {"GARBAGE\r\n\r\n", 400},
      {"GET " + asset_target() + " HTTP/2\r\nHost: " + host() + "\r\n\r\n", 400},
      {"GET" + head + " folded: line\r\n\r\n", 400},
      {"GET" + head + "Host: " + host() + "\r\n\r\n", 404},  // two Host headers
      {"GET" + head + "X: " + std::string(20000, 'x') + "\r\n\r\n", 431},
  };
  for (const auto& test : cases) {
    auto answer = testing::http_exchange(server_->port(), test.request);
    EXPECT_EQ(answer.status, test.status) << test.request.substr(0, 80);
    if (test.status == 405) {
      EXPECT_EQ(answer.headers.find("allow")->second, "GET, HEAD");
    }
  }
  auto head_only = testing::http_exchange(server_->port(), "HEAD" + head + "\r\n");
  // HEAD announces the ten bytes that a GET would bring but sends none of them.
  EXPECT_EQ(head_only.headers.find("content-length")->second, "10");
  EXPECT_EQ(head_only.body, "");
  // The GET and HEAD rows and the separate HEAD make three; the refused requests never got to the
  // handler.
  EXPECT_EQ(handled_, 3);
}

TEST_F(LoopbackServerTest, RefusesAHugeBodyBeforeReadingIt) {
  // 512 MiB announced, no token: the answer comes after the head and the upload is cut short.
  int fd = connect_with_time_limit(server_->port(), 10);
  ASSERT_GE(fd, 0);
  testing::send_all(
      fd, "POST /upload HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 536870912\r\n\r\n");
  const std::string chunk(1 << 20, 'x');
  std::uint64_t sent = 0;
  while (sent < (512ull << 20)) {
    // MSG_NOSIGNAL turns a send on a closed connection into an error; otherwise SIGPIPE would end
    // the test program.
    ssize_t written = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (written <= 0) break;
    sent += static_cast<std::uint64_t>(written);
  }
  ::close(fd);
  // The loop would have sent all 512 MiB to a listener that reads everything; a small count shows
  // that it was cut off.
  EXPECT_LT(sent, 64ull << 20);
  EXPECT_EQ(handled_, 0);
}

// A desktop's descriptor limit for this process, the listener's host, while it lives.
class DesktopDescriptorLimit {
 public:
  // Lowers only the soft limit, to 1024 or to the hard limit if that is smaller: 4096 gives 1024
  // and 512 stays 512. With the hard limit unchanged, the destructor may raise the soft one again.
  DesktopDescriptorLimit() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit desktop{std::min<rlim_t>(1024, saved_.rlim_max), saved_.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &desktop);
  }
  ~DesktopDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(LoopbackServerTest, DropsAConnectionWhoseHeadDoesNotArriveInTime) {
  // The client's own limit of 30 s lies above the 20 s allowed below, so a listener that never
  // closes fails the check and cannot pass by accident.
  int half_sent = connect_with_time_limit(server_->port(), 30);
  testing::send_all(half_sent, "GET /" + server_->token());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(read_until_closed(half_sent), "");
  const auto waited = std::chrono::steady_clock::now() - started;
  // The lower bound shows that a slow client is given time, the upper one that it is not kept for
  // ever.
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

TEST_F(LoopbackServerTest, HalfSentConnectionsNeitherUseUpDescriptorsNorStopTheListener) {
  // Another local process opens 1,000 connections, sends half a head on each and waits.
  const std::string half = "GET /" + server_->token() + "/asset HTTP/1.1\r\nHo";
  // The child reports over ready that its connections are made, and hold keeps it waiting until
  // the parent closes the write end.
  int hold[2], ready[2];
  ASSERT_EQ(::pipe(hold), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  // The child must close its copy of hold's write end, or its read below would not see the end
  // when the parent closes the other copy.
  if (child == 0) {
    ::close(hold[1]);
    for (int i = 0; i < 1000; ++i) {
      int fd = testing::connect_loopback(server_->port());
      if (fd >= 0) ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
    }
    char byte = 1;
    (void)::write(ready[1], &byte, 1);
    (void)::read(hold[0], &byte, 1);
    // _exit leaves without running the exit handlers and static destructors copied from the
    // parent.
    _exit(0);
  }
  // Set after the fork, so it binds this process and the child keeps the limit it started with.
  DesktopDescriptorLimit limit;
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the listener takes them

  // This process can still open files, and the listener still answers.
  std::vector<int> files;
  // Had the listener kept all 1,000 connections, 200 more files would not fit into a limit of
  // 1024.
  for (int i = 0; i < 200; ++i) files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(std::ranges::none_of(files, [](int fd) { return fd < 0; }));
  for (int fd : files) ::close(fd);
  EXPECT_EQ(http_get(server_->port(), asset_target(), host()).status, 200);

  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
  // Closing hold has ended the child and with it the connections it still held, and the listener
  // must come through that as well.
  EXPECT_EQ(http_get(server_->port(), asset_target(), host()).status, 200);
  for (int fd : {hold[0], ready[0], ready[1]}) ::close(fd);
}

TEST_F(LoopbackServerTest, AcceptsAgainAfterTheProcessRanOutOfDescriptors) {
  DesktopDescriptorLimit limit;
  // Connected before the descriptors run out, since the client's own socket needs one too.
  int client = connect_with_time_limit(server_->port(), 5);
  ASSERT_GE(client, 0);
  std::vector<int> files;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) files.push_back(fd);
  // EMFILE means that this process has reached its own limit; another error would have ended the
  // loop for the wrong reason.
  ASSERT_EQ(errno, EMFILE);
  testing::send_all(client, "GET " + asset_target() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the listener runs out meanwhile
  // No new connection follows, so the listener has to come back by itself to the waiting client
  // within that client's 5 s.
  for (int fd : files) ::close(fd);
  EXPECT_EQ(testing::parse_http_answer(read_until_closed(client)).status, 200);
}

TEST_F(LoopbackServerTest, AnswersABurstOfConnections) {
  std::vector<int> clients;
  // All 300 connections are opened and their requests sent before the first answer is read, so the
  // listener has them waiting together.
  for (int i = 0; i < 300; ++i) {
    int fd = connect_with_time_limit(server_->port(), 10);
    ASSERT_GE(fd, 0);
    testing::send_all(fd, "GET " + asset_target() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    clients.push_back(fd);
  }
  int answered = 0;
  for (int fd : clients)
    answered += testing::parse_http_answer(read_until_closed(fd)).status == 200;
  EXPECT_EQ(answered, 300);
}

}  // namespace
}  // namespace mendrel::platform
