#include "main/external_media.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/http_client.h"
#include "base/public_address.h"
#include "base/url.h"
#include "main/scheme_responses.h"

namespace mendrel::schemes {
namespace {

using Clock = std::chrono::steady_clock;

// How far the fetch may run ahead of its reader.
constexpr std::size_t kBufferBytes = 1024 * 1024;
// Slices in which skipped bytes are dropped.
constexpr std::uint64_t kSkipBytes = 256 * 1024;
// The fetch keeps its own limits; the reader's wait is only a guard against a fetch that hangs.
constexpr auto kReaderPatience = std::chrono::seconds(2 * kExternalMediaTimeoutSeconds);

// What the fetch thread hands its reader: the head, then the body through a bounded buffer.
class MediaPipe {
 public:
  void put_head(const http::ResponseHead& head) {
    std::lock_guard lock(mutex_);
    head_ = head;
    changed_.notify_all();
  }

  // Waits for room; false once the reader has gone.
  bool put_chunk(std::string_view chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reader_gone_ || pending_.size() < kBufferBytes; });
    if (reader_gone_) return false;
    pending_.append(chunk);
    changed_.notify_all();
    return true;
  }

  void finish(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    finished_ = true;
    error_ = std::move(error);
    changed_.notify_all();
  }

  void leave() {
    std::lock_guard lock(mutex_);
    reader_gone_ = true;
    changed_.notify_all();
  }

  Result<http::ResponseHead> wait_for_head() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kReaderPatience, [&] { return head_ || finished_; })) {
      return fail("The external medium did not answer.");
    }
    if (head_) return *head_;
    return fail(error_.value_or("The external medium sent no answer."));
  }

  // Exactly `length` bytes, or fails when the body ends or fails first.
  Result<std::string> take(std::uint64_t length) {
    std::string bytes;
    std::unique_lock lock(mutex_);
    while (bytes.size() < length) {
      bool moved =
          changed_.wait_for(lock, kReaderPatience, [&] { return !pending_.empty() || finished_; });
      if (!moved) return fail("The external medium stalled.");
      if (pending_.empty()) return fail(error_.value_or("The external medium ended early."));
      std::size_t count = std::min<std::uint64_t>(length - bytes.size(), pending_.size());
      bytes.append(pending_, 0, count);
      pending_.erase(0, count);
      changed_.notify_all();
    }
    return bytes;
  }

  // The whole rest of the body, when it ends within `cap` bytes.
  Result<std::string> take_rest(std::uint64_t cap) {
    std::string bytes;
    std::unique_lock lock(mutex_);
    for (;;) {
      bool moved =
          changed_.wait_for(lock, kReaderPatience, [&] { return !pending_.empty() || finished_; });
      if (!moved) return fail("The external medium stalled.");
      if (pending_.empty()) {
        if (error_) return fail(*error_);
        return bytes;
      }
      if (bytes.size() + pending_.size() > cap) {
        return fail("The external medium is larger than the size limit.");
      }
      bytes += pending_;
      pending_.clear();
      changed_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<http::ResponseHead> head_;
  std::string pending_;
  bool finished_ = false;
  std::optional<std::string> error_;
  bool reader_gone_ = false;
};

// The reader's end of a fetch. Reads go front to back; dropping it ends the fetch.
class StreamedBody final : public base::ByteSource {
 public:
  explicit StreamedBody(std::shared_ptr<MediaPipe> pipe) : pipe_(std::move(pipe)) {}
  ~StreamedBody() override { pipe_->leave(); }
  StreamedBody(const StreamedBody&) = delete;
  StreamedBody& operator=(const StreamedBody&) = delete;

  void set_size(std::uint64_t size) { size_ = size; }
  std::uint64_t size() const override { return size_; }

  Result<std::string> read(std::uint64_t offset, std::uint64_t length) override {
    if (offset < position_) return fail("The external medium cannot be read backwards.");
    if (length > kExternalMediaMaxHeldBytes) {
      return fail("The external medium is larger than the size limit.");
    }
    while (position_ < offset) {
      auto skipped = pipe_->take(std::min(kSkipBytes, offset - position_));
      if (!skipped) return fail(skipped.error());
      position_ += skipped->size();
    }
    auto bytes = pipe_->take(length);
    if (bytes) position_ += length;
    return bytes;
  }

 private:
  std::shared_ptr<MediaPipe> pipe_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
};

void fetch(const std::string& url, MediaPipe& pipe) {
  // One plain GET: no header of our own, the page's Range not forwarded.
  http::Request request("GET", url);
  request.headers = {{"Accept", ""}};  // an empty value keeps the client's default Accept out
  request.timeout = std::chrono::seconds(kExternalMediaTimeoutSeconds);
  request.timeout_covers_body = false;
  // A document names these addresses: only the public internet is asked.
  request.pin_addresses = http::allowed_addresses;
  http::StreamHandlers handlers;
  handlers.on_head = [&pipe](const http::ResponseHead& head) {
    pipe.put_head(head);
    return true;
  };
  handlers.on_chunk = [&pipe](std::string_view chunk) { return pipe.put_chunk(chunk); };
  auto head = http::send_streamed(request, handlers);
  pipe.finish(head ? std::nullopt : std::optional(head.error().text));
}

std::optional<std::uint64_t> content_length(const http::ResponseHead& head) {
  auto value = head.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

bool is_loopback_host(std::string host) {
  if (host.ends_with('.')) host.pop_back();
  return host == "localhost" || host.ends_with(".localhost") || host.starts_with("127.") ||
         host == "0.0.0.0" || host == "[::1]" || host == "[::]" ||
         host.starts_with("[::ffff:7f");  // IPv4-mapped 127.x.x.x
}

}  // namespace

Result<ExternalMedia> open_external_media(const std::string& url, platform::WorkerSet& workers) {
  auto pipe = std::make_shared<MediaPipe>();
  if (auto started = workers.start([pipe, url](std::stop_token) { fetch(url, *pipe); }); !started) {
    return fail(started.error());
  }
  auto body = std::make_shared<StreamedBody>(pipe);
  auto head = pipe->wait_for_head();
  if (!head) return fail(head.error());

  ExternalMedia media;
  media.status = head->status;
  auto content_type = head->header("Content-Type");
  if (content_type && is_visible_ascii_or_tab(*content_type)) media.content_type = content_type;
  if (auto length = content_length(*head)) {
    body->set_size(*length);
    media.body = std::move(body);
    return media;
  }
  auto whole = pipe->take_rest(kExternalMediaMaxHeldBytes);
  if (!whole) return fail(whole.error());
  media.body = base::memory_byte_source(std::move(*whole));
  return media;
}

bool names_loopback_listener(const std::string& url, std::uint16_t port) {
  auto parsed = url::Url::parse(url);
  return parsed && parsed->host() && parsed->port() == port && is_loopback_host(*parsed->host());
}

}  // namespace mendrel::schemes
