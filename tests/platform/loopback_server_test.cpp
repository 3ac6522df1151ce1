#include "platform/loopback_server.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/http_exchange.h"
#include "support/main_loop_thread.h"

namespace mendrel::platform {
namespace {

using testing::http_get;

// Counts every byte asked of it: the listener must read only what it sends.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(std::uint64_t size) : size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    bytes_read += length;
    std::string bytes(length, '\0');
    for (std::uint64_t i = 0; i < length; ++i)
      bytes[i] = static_cast<char>('a' + (offset + i) % 26);
    return bytes;
  }
  std::atomic<std::uint64_t> bytes_read = 0;

 private:
  std::uint64_t size_;
};

class LoopbackServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_.run([this] {
      auto started = LoopbackServer::start([this](const SchemeRequest& request) {
        ++handled_;
        last_request_ = request;
        return StreamedResponse{200, {{"Content-Type", "text/plain"}}, source_};
      });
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
};

TEST_F(LoopbackServerTest, ServesTheHandlerUnderTheTokenToALoopbackHost) {
  EXPECT_EQ(server_->base_url(),
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + server_->token() + "/");
  EXPECT_EQ(server_->token().size(), 32u);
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
  EXPECT_EQ(answer.body.substr(26, 3), "abc");
  EXPECT_EQ(source_->bytes_read, 8ull << 20);

  source_ = std::make_shared<CountingSource>(512ull << 20);
  int fd = testing::connect_loopback(server_->port());
  testing::send_all(fd, "GET " + asset_target() + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  char buffer[4096];
  ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
  ::close(fd);
  loop_.run([] {});  // let the server notice
  EXPECT_LT(source_->bytes_read, 64ull << 20);
}

}  // namespace
}  // namespace mendrel::platform
