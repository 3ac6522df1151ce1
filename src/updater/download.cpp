#include "updater/download.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

#include "main/helpers.h"
#include "platform/glib_handle.h"
#include "platform/unique_fd.h"
#include "settings/trim.h"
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
    fd_ = platform::UniqueFd();
    if (opened_) ::unlink(path_.c_str());
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  Status open() {
    fd_ = platform::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd_.get() < 0) return fail(io_error_text(errno));
    opened_ = true;
    return {};
  }
  bool is_open() const { return opened_; }

  Status write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return fail(io_error_text(errno));
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  // Closes the file and puts it in place of `target`.
  Status keep_as(const std::filesystem::path& target) {
    if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0) return fail(io_error_text(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(io_error_text(errno));
    opened_ = false;
    return {};
  }

 private:
  std::filesystem::path path_;
  platform::UniqueFd fd_;
  bool opened_ = false;
};

// The digest the package must have: the asset's own, else its published ".sha256" file.
Result<std::string> published_sha256(const InstallerChoice& choice) {
  if (choice.sha256) return *choice.sha256;
  if (!choice.digest_url) return fail(kNoPublishedDigest);
  std::string text;
  int status = 0;
  http::StreamHandlers handlers{
      .on_head =
          [&](const http::ResponseHead& head) {
            status = head.status;
            return is_success(status);
          },
      .on_chunk =
          [&](std::string_view chunk) {
            text.append(chunk);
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
  if (parsed.ec != std::errc{} || parsed.ptr != end) return std::nullopt;
  return length;
}

std::string size_mismatch(std::uint64_t actual, std::uint64_t expected) {
  return "The downloaded update installer has " + std::to_string(actual) + " bytes; " +
         std::to_string(expected) + " were expected.";
}

// One download's running figures.
class Transfer {
 public:
  Transfer(platform::App& app, UpdaterState& state, std::optional<std::uint64_t> feed_size)
      : app_(app), state_(state), feed_size_(feed_size), total_(feed_size) {
    checksum_.reset(g_checksum_new(G_CHECKSUM_SHA256));
  }

  // The response's head: refused outside 200 to 299; the declared length becomes the total.
  Status accept(const http::ResponseHead& head) {
    if (!is_success(head.status)) return fail(http_status_failure(head.status));
    declared_ = content_length(head);
    if (declared_) total_ = declared_;
    return {};
  }

  Status take(PartFile& file, std::string_view piece) {
    if (auto written = file.write(piece); !written) return written;
    g_checksum_update(checksum_.get(), reinterpret_cast<const guchar*>(piece.data()), piece.size());
    received_ += piece.size();
    // More than was announced can only end in a refusal: stop reading now.
    for (auto expected : {declared_, feed_size_}) {
      if (expected && received_ > *expected) return fail(size_mismatch(received_, *expected));
    }
    publish_progress();
    return {};
  }

  // Every published figure must hold for the whole body.
  Status verify(const std::string& sha256) {
    for (auto expected : {declared_, feed_size_}) {
      if (expected && received_ != *expected) return fail(size_mismatch(received_, *expected));
    }
    if (g_checksum_get_string(checksum_.get()) != sha256) return fail(kDigestMismatch);
    return {};
  }

  std::optional<std::uint64_t> total() const { return total_; }
  std::uint64_t received() const { return received_; }

 private:
  void publish_progress() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    const std::uint64_t rate =
        received_ / static_cast<std::uint64_t>(std::max<long long>(1, seconds));
    std::optional<std::uint64_t> percent;
    if (total_ && *total_ != 0) {
      const std::uint64_t scaled = received_ > std::numeric_limits<std::uint64_t>::max() / 100
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : received_ * 100;
      percent = std::min<std::uint64_t>(100, scaled / *total_);
    }
    publish_update_status(app_, state_, [&](UpdateStatus& status) {
      status.status = "downloading";
      status.bytes_per_second = rate;
      status.downloaded_bytes = received_;
      status.total_bytes = total_;
      status.update_percent = percent;
      status.has_update = true;
    });
  }

  platform::App& app_;
  UpdaterState& state_;
  const std::optional<std::uint64_t> feed_size_;
  std::optional<std::uint64_t> declared_;
  std::optional<std::uint64_t> total_;
  std::uint64_t received_ = 0;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  platform::GlibHandle<GChecksum, g_checksum_free> checksum_;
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
  auto sha256 = published_sha256(choice);
  if (!sha256) return fail(sha256.error());
  const auto folder = data_dir / "updates";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(io_error_text(error));
  const auto installer_path = folder / installer_file_name(*choice.asset.name);
  PartFile file(installer_path.string() + ".part");
  Transfer transfer(app, state, choice.asset.size);

  std::optional<std::string> stopped_by;
  http::StreamHandlers handlers{
      .on_head =
          [&](const http::ResponseHead& head) {
            auto accepted = transfer.accept(head);
            if (accepted) accepted = file.open();
            if (!accepted) stopped_by = accepted.error();
            return accepted.has_value();
          },
      .on_chunk =
          [&](std::string_view piece) {
            auto taken = transfer.take(file, piece);
            if (!taken) stopped_by = taken.error();
            return taken.has_value();
          },
  };
  auto request =
      update_request(*choice.asset.browser_download_url, kDownloadTimeout, kDownloadsMustUseHttps);
  request.read_buffer_bytes = kPieceBytes;
  auto head = http::send_streamed(request, handlers);
  if (!head) return fail(head.error().text);
  if (stopped_by) return fail(*stopped_by);
  // A body-less answer (HEAD-like 204) still needs its file.
  if (!file.is_open()) {
    if (auto opened = file.open(); !opened) return fail(opened.error());
  }
  if (auto verified = transfer.verify(*sha256); !verified) return fail(verified.error());
  if (auto kept = file.keep_as(installer_path); !kept) return fail(kept.error());
  return VerifiedPackage{installer_path, transfer.total(), transfer.received()};
}

}  // namespace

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
    position = next == nullptr ? end : next;
  }
}

std::string installer_file_name(std::string_view asset_name) {
  std::string sanitized;
  sanitize_update_file_name(asset_name, sanitized);
  std::string trimmed = settings::trim_whitespace(sanitized);
  return trimmed.empty() ? "mendrel-update" : trimmed;
}

void download_update(platform::App& app, UpdaterState& state, const std::filesystem::path& data_dir,
                     const InstallerChoice& choice) {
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
      status.has_update = true;
    });
    return;
  }
  {
    std::lock_guard hold(state.lock);
    state.installer_path = installer->path;
  }
  mark_update_downloaded(app, state, installer->total, installer->received);
}

void start_update_download(platform::App& app, std::shared_ptr<UpdaterState> state,
                           std::filesystem::path data_dir, InstallerChoice choice) {
  std::thread([&app, state = std::move(state), data_dir = std::move(data_dir),
               choice = std::move(choice)] {
    download_update(app, *state, data_dir, choice);
  }).detach();
}

}  // namespace mendrel::updater
