/*
 * Downloads an update package, verifies it and puts it in the updates folder, publishing progress
 * on the way. The reader gathers the body into pieces and queues them for a worker thread, which
 * writes, hashes and counts them. Sizes and digest are compared only after that thread has been
 * joined, and only then is the partial file renamed to its final name. Any failure before this
 * removes the partial file and ends as "unavailable" in the shared status.
 */
#include "updater/download.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "base/paths.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/worker_set.h"
#include "updater/sha256_stream.h"
#include "updater/update_requests.h"

namespace mendrel::updater {
namespace {

constexpr std::chrono::seconds kDownloadTimeout{600};
constexpr std::chrono::seconds kChecksumFileTimeout{20};
constexpr std::size_t kPieceBytes = 65'536;
// A published ".sha256" file holds one line; more than this is no checksum file.
constexpr std::size_t kChecksumFileMaxBytes = 4'096;

std::string http_status_failure(int status) {
  return "Update download failed with HTTP " + std::to_string(status) + ".";
}

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// The package's file while it arrives: removed unless it was verified and kept.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PartFile() {
    // Closes the file before it is removed.
    fd_ = base::UniqueFd();
    if (opened_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  Status open() {
    // Truncation empties a partial file left by an earlier run, so its old bytes cannot end up
    // behind the new ones.
    fd_ = base::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd_.get() < 0) return fail(io_error_text(errno));
    // Set only after a successful open, so the destructor does not remove a file that this object
    // did not open.
    opened_ = true;
    return {};
  }
  bool is_open() const { return opened_; }

  Status write(std::string_view bytes) {
    // A write may take only part of the bytes or be interrupted by a signal; the loop goes on with
    // what is left.
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return fail(io_error_text(errno));
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  // Closes the file and puts it in place of `target`. No flush to the disk first: only
  // this run starts the file, and after a crash the next run downloads it again.
  Status keep_as(const std::filesystem::path& target) {
    // Releasing the descriptor first keeps the handle from closing it a second time. The result
    // matters, since a delayed write error can show up at the close.
    if (::close(fd_.release()) != 0) return fail(io_error_text(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(io_error_text(errno));
    // From here the destructor leaves the path alone. After a failed rename the flag is still set,
    // and the partial file is removed.
    opened_ = false;
    return {};
  }

 private:
  std::filesystem::path path_;
  base::UniqueFd fd_;
  bool opened_ = false;
};

// The digest the package must have: the asset's own, else its published ".sha256" file.
Result<std::string> published_sha256(const InstallerChoice& choice) {
  // The asset's own digest saves a request. With neither digest nor checksum file the download is
  // refused, since there would be nothing to verify against.
  if (choice.sha256) return *choice.sha256;
  if (!choice.digest_url) return fail(kNoPublishedDigest);
  std::string text;
  int status = 0;
  http::StreamHandlers handlers{
      .on_head =
          [&](const http::ResponseHead& head) {
            // The status is kept outside the handler, because returning false only stops the
            // transfer and the reason is worked out after the call.
            status = head.status;
            return is_success(status);
          },
      .on_chunk =
          [&](std::string_view chunk) {
            text.append(chunk);
            // Reading stops with the chunk that passes the limit, so a huge answer is not gathered
            // in memory.
            return text.size() <= kChecksumFileMaxBytes;
          },
  };
  auto head = http::send_streamed(
      update_request(*choice.digest_url, kChecksumFileTimeout, kDownloadsMustUseHttps), handlers);
  if (!head) return fail(head.error().text);
  if (!is_success(status)) return fail(http_status_failure(status));
  if (text.size() > kChecksumFileMaxBytes) return fail(kNoPublishedDigest);
  auto sha256 = sha256_from_checksum_file(text);
  if (!sha256) return fail(kNoPublishedDigest);
  return *sha256;
}

std::optional<std::uint64_t> content_length(const http::ResponseHead& head) {
  auto value = head.header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  const char* end = value->data() + value->size();
  auto parsed = std::from_chars(value->data(), end, length);
  // The whole value must be one number. "123, 123" or a number too large for 64 bits counts as no
  // declared length, not as an error.
  if (parsed.ec != std::errc{} || parsed.ptr != end) return std::nullopt;
  return length;
}

std::string size_mismatch(std::uint64_t actual, std::uint64_t expected) {
  return "The downloaded update installer has " + std::to_string(actual) + " bytes; " +
         std::to_string(expected) + " were expected.";
}

// Handles the pieces of a body on a thread of its own, so that writing and hashing one
// piece overlaps with reading the next. At most a few pieces wait; the reader waits
// beyond that, so memory stays flat.
class PieceWorker {
 public:
  explicit PieceWorker(std::function<Status(const std::string&)> handle)
      : handle_(std::move(handle)), thread_([this] { run(); }) {}
  // Joins the thread even when a download is given up early; destroying a thread that is still
  // joinable would end the program.
  ~PieceWorker() { (void)finish(); }
  PieceWorker(const PieceWorker&) = delete;
  PieceWorker& operator=(const PieceWorker&) = delete;

  // Queues a piece; once handling one failed, answers that failure instead.
  Status push(std::string piece) {
    std::unique_lock hold(mutex_);
    room_.wait(hold, [&] { return queue_.size() < kQueuedPieces || failure_; });
    // After a failure the worker has ended and takes no more pieces, so queueing another would
    // lose it silently.
    if (failure_) return fail(*failure_);
    queue_.push_back(std::move(piece));
    ready_.notify_one();
    return {};
  }

  // Waits until every queued piece is handled.
  Status finish() {
    {
      // The flag is set under the lock. Otherwise the worker could test it, miss the notification
      // and then sleep forever.
      std::lock_guard hold(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
    // This runs twice in a normal download, once by call and once from the destructor; the second
    // time there is nothing left to join.
    if (thread_.joinable()) thread_.join();
    if (failure_) return fail(*failure_);
    return {};
  }

 private:
  static constexpr std::size_t kQueuedPieces = 8;

  void run() {
    for (;;) {
      std::string piece;
      {
        std::unique_lock hold(mutex_);
        ready_.wait(hold, [&] { return !queue_.empty() || closed_; });
        // The worker leaves only once the queue is empty, so pieces still waiting when the queue
        // is closed are all handled.
        if (queue_.empty()) return;
        piece = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      // Called without the lock, so the reader can queue further pieces while this one is written.
      if (auto handled = handle_(piece); !handled) {
        std::lock_guard hold(mutex_);
        failure_ = handled.error();
        // The thread ends here and will make no more room, so a reader waiting for it has to be
        // woken now to see the failure.
        queue_.clear();
        room_.notify_all();
        return;
      }
    }
  }

  std::function<Status(const std::string&)> handle_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::string> queue_;
  bool closed_ = false;
  std::optional<std::string> failure_;
  std::thread thread_;  // last: starts once everything above exists
};

// One download's running figures.
class Transfer {
 public:
  // The total starts as the feed's size and may be replaced by the declared length. The app, state
  // and file are only referred to and must outlive this object.
  Transfer(platform::App& app, UpdaterState& state, PartFile& file,
           std::optional<std::uint64_t> feed_size)
      : app_(app),
        state_(state),
        file_(file),
        feed_size_(feed_size),
        total_(feed_size),
        worker_([this](const std::string& piece) { return keep_piece(piece); }) {}

  // The response's head: refused outside 200 to 299; the declared length becomes the total.
  Status accept(const http::ResponseHead& head) {
    if (!is_success(head.status)) return fail(http_status_failure(head.status));
    // The declared length is preferred for showing progress, yet both figures are checked against
    // the body.
    declared_ = content_length(head);
    if (declared_) total_ = declared_;
    return {};
  }

  // The body is gathered into pieces of 64 KiB, each written, hashed and announced.
  Status take(std::string_view bytes) {
    // Counted on the reader's side, apart from the worker's own count, so neither thread touches
    // the other's number during the transfer.
    received_ += bytes.size();
    // More than was announced can only end in a refusal: stop reading now.
    for (auto expected : {declared_, feed_size_}) {
      if (expected && received_ > *expected) return fail(size_mismatch(received_, *expected));
    }
    while (!bytes.empty()) {
      // With 50,000 bytes gathered and 20,000 arriving, 15,536 complete the piece and the other
      // 4,464 begin the next one.
      const std::size_t taken = std::min(bytes.size(), kPieceBytes - piece_.size());
      piece_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (piece_.size() < kPieceBytes) break;
      // The exchange leaves a piece that is certainly empty, which a plain move would not promise.
      if (auto queued = worker_.push(std::exchange(piece_, {})); !queued) return queued;
    }
    return {};
  }

  // The end of the body: its last, shorter piece, and every piece kept.
  Status finish() {
    if (!piece_.empty()) {
      if (auto queued = worker_.push(std::exchange(piece_, {})); !queued) return queued;
    }
    return worker_.finish();
  }

  // Every published figure must hold for the whole body (after finish()).
  Status verify(const std::string& sha256) {
    // A body that is too long was already stopped while reading, so this mainly finds one that
    // ended early. It comes before the digest so that a cut download is reported with its byte
    // counts.
    for (auto expected : {declared_, feed_size_}) {
      if (expected && written_ != *expected) return fail(size_mismatch(written_, *expected));
    }
    if (checksum_.finish_hex() != sha256) return fail(kDigestMismatch);
    return {};
  }

  std::optional<std::uint64_t> total() const { return total_; }
  std::uint64_t written() const { return written_; }

 private:
  // On the worker's thread.
  Status keep_piece(const std::string& piece) {
    // One thread takes the pieces in queue order, so the hash sees the bytes in the order of the
    // file. A piece that could not be written is neither hashed nor counted.
    if (auto written = file_.write(piece); !written) return written;
    checksum_.update(piece);
    written_ += piece.size();
    publish_progress();
    return {};
  }

  void publish_progress() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    // The average since the start in whole seconds, with at least one to avoid dividing by zero:
    // 6,000,000 bytes after 3 seconds give 2,000,000.
    const std::uint64_t rate =
        written_ / static_cast<std::uint64_t>(std::max<long long>(1, seconds));
    std::optional<std::uint64_t> percent;
    // Without a total, or with a total of zero, no percentage is shown.
    if (total_ && *total_ != 0) {
      // Guards the multiplication against overflow. Normally 50 of 200 bytes give 5,000 / 200 =
      // 25, and the result is held at 100.
      const std::uint64_t scaled = written_ > std::numeric_limits<std::uint64_t>::max() / 100
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : written_ * 100;
      percent = std::min<std::uint64_t>(100, scaled / *total_);
    }
    publish_update_status(app_, state_, [&](UpdateStatus& status) {
      status.status = "downloading";
      status.bytes_per_second = rate;
      status.downloaded_bytes = written_;
      status.total_bytes = total_;
      status.update_percent = percent;
      status.has_update = true;
    });
  }

  platform::App& app_;
  UpdaterState& state_;
  PartFile& file_;
  const std::optional<std::uint64_t> feed_size_;
  std::optional<std::uint64_t> declared_;
  std::optional<std::uint64_t> total_;
  std::uint64_t received_ = 0;  // read from the body
  std::uint64_t written_ = 0;   // written to the file and hashed, by the worker
  std::string piece_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  Sha256Stream checksum_;
  PieceWorker worker_;  // last: its thread may use everything above
};

struct VerifiedPackage {
  std::filesystem::path path;
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
};

// Fetches, verifies and keeps the package.
Result<VerifiedPackage> fetch_verified(platform::App& app, UpdaterState& state,
                                       const std::filesystem::path& data_dir,
                                       const InstallerChoice& choice) {
  // Fetched first, so a package without a usable digest is not downloaded at all.
  auto sha256 = published_sha256(choice);
  if (!sha256) return fail(sha256.error());
  const auto folder = data_dir / "updates";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(io_error_text(error));
  const auto installer_path = folder / installer_file_name(*choice.asset.name);
  // Declared before the transfer and so destroyed after it: the worker is joined before the file
  // it writes to is closed and removed.
  PartFile file(installer_path.string() + ".part");
  Transfer transfer(app, state, file, choice.asset.size);

  // The handlers can only answer whether to go on, so the reason for stopping is carried here.
  std::optional<std::string> stopped_by;
  http::StreamHandlers handlers{
      .on_head =
          [&](const http::ResponseHead& head) {
            auto accepted = transfer.accept(head);
            // The file is opened only after the head was accepted, so a refused answer creates
            // none.
            if (accepted) accepted = file.open();
            if (!accepted) stopped_by = accepted.error();
            return accepted.has_value();
          },
      .on_chunk =
          [&](std::string_view piece) {
            auto taken = transfer.take(piece);
            if (!taken) stopped_by = taken.error();
            return taken.has_value();
          },
  };
  auto head = http::send_streamed(
      update_request(*choice.asset.browser_download_url, kDownloadTimeout, kDownloadsMustUseHttps),
      handlers);
  if (!head) return fail(head.error().text);
  if (stopped_by) return fail(*stopped_by);
  // A body-less answer (HEAD-like 204) still needs its file.
  if (!file.is_open()) {
    if (auto opened = file.open(); !opened) return fail(opened.error());
  }
  // The order matters: finishing joins the worker and makes its count and hash final, verifying
  // reads them, and keeping closes the file.
  if (auto finished = transfer.finish(); !finished) return fail(finished.error());
  if (auto verified = transfer.verify(*sha256); !verified) return fail(verified.error());
  if (auto kept = file.keep_as(installer_path); !kept) return fail(kept.error());
  return VerifiedPackage{installer_path, transfer.total(), transfer.written()};
}

}  // namespace

// Appends to the given text without clearing it. ASCII letters, digits and a few signs stay,
// everything else becomes "_": "app/é 1.deb" gives "app__ 1.deb".
void sanitize_update_file_name(std::string_view name, std::string& out) {
  const char* position = name.data();
  const char* end = name.data() + name.size();
  while (position < end) {
    const char c = *position;
    const bool kept =
        g_ascii_isalnum(c) || std::string_view(" ()-._").find(c) != std::string_view::npos;
    out.push_back(kept ? c : '_');
    // One "_" a character, however many bytes it takes.
    const char* next = g_utf8_find_next_char(position, end);
    // The search answers null when no further character starts before the end, which finishes the
    // loop.
    position = next == nullptr ? end : next;
  }
}

std::string installer_file_name(std::string_view asset_name) {
  std::string sanitized;
  sanitize_update_file_name(asset_name, sanitized);
  std::string trimmed = text::trim_whitespace(sanitized);
  // An empty name, or one of spaces only, would leave no file name at all, hence the fixed one.
  return trimmed.empty() ? "mendrel-update" : trimmed;
}

void download_update(platform::App& app, UpdaterState& state, const std::filesystem::path& data_dir,
                     const InstallerChoice& choice) {
  // Published before any request, so figures and errors of an earlier attempt are gone while the
  // digest is still being fetched.
  publish_update_status(app, state, [&](UpdateStatus& status) {
    status.status = "downloading";
    status.bytes_per_second.reset();
    status.downloaded_bytes.reset();
    status.error_message.reset();
    status.has_update = true;
    status.total_bytes = choice.asset.size;
    status.update_percent = 0;
  });
  auto installer = fetch_verified(app, state, data_dir, choice);
  if (!installer) {
    publish_update_status(app, state, [&](UpdateStatus& status) {
      status.status = "unavailable";
      status.error_message = installer.error();
      // The newer release still exists although fetching it failed.
      status.has_update = true;
    });
    return;
  }
  {
    // The path is stored before the download is announced as finished, and the lock is let go
    // before that call.
    std::lock_guard hold(state.lock);
    state.installer_path = installer->path;
  }
  mark_update_downloaded(app, state, installer->total, installer->received);
}

void start_update_download(platform::App& app, std::shared_ptr<UpdaterState> state,
                           std::filesystem::path data_dir, InstallerChoice choice) {
  auto workers = platform::app_workers(app);
  // The task shares ownership of the state and has its own folder and choice, so it does not
  // depend on the caller's variables. The app is held by reference and must outlive the task.
  auto started = workers ? (*workers)->start([&app, state, data_dir = std::move(data_dir),
                                              choice = std::move(choice)](std::stop_token) {
    download_update(app, *state, data_dir, choice);
  })
                         : fail(workers.error());
  if (started) return;
  // Without a worker nothing else would report on this download, so the failure to start is
  // published here.
  publish_update_status(app, *state, [&](UpdateStatus& status) {
    status.status = "unavailable";
    status.error_message = started.error();
    status.has_update = true;
  });
}

}  // namespace mendrel::updater
