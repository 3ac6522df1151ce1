// Serving random 1 MiB ranges of a 200 MiB video through the asset handler:
// bytes read from the file system against bytes served, and throughput.
// The file is dropped from the page cache first, so read_bytes counts what
// came from the disk. Usage: asset_range_bench [folder on a real disk, default .]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "base/paths.h"
#include "base/url.h"
#include "main/asset_scheme.h"
#include "workspace/folders.h"

namespace {

// Asks the asset handler for ranges in this process and compares the process's I/O counters and a
// clock before and after. The setup writes a document and a clip into a scratch workspace,
// registers that workspace in a database, then drops the clip from the page cache. The counters
// cover the whole process, so everything it reads between the two snapshots is included, not just
// the clip.
struct IoCounters {
  long long rchar = 0;       // bytes asked of read calls, cache hits included
  long long read_bytes = 0;  // bytes fetched from the storage device
};

IoCounters read_io_counters() {
  IoCounters counters;
  std::ifstream io("/proc/self/io");
  std::string name;
  long long value = 0;
  // Each line is a name with its colon and a number, so the colon is part of the compared word.
  // Counters stay at zero if the file cannot be read.
  while (io >> name >> value) {
    if (name == "rchar:") counters.rchar = value;
    if (name == "read_bytes:") counters.read_bytes = value;
  }
  return counters;
}

// The sync comes first because the kernel does not drop pages that are still waiting to be
// written. Offset 0 with length 0 covers the file to its end.
void drop_from_page_cache(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mendrel;
  constexpr std::uint64_t kFileBytes = 200ull << 20;
  constexpr std::uint64_t kRangeBytes = 1ull << 20;
  constexpr int kRequests = 64;

  const auto base = std::filesystem::absolute(argc > 1 ? argv[1] : ".") / "asset-range-bench";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "ws" / "film.assets");
  auto state = initialize_database(base / "mendrel.sqlite");
  if (!state) return std::fprintf(stderr, "%s\n", state.error().c_str()), 1;
  // Taken once the folder exists, then used both to register the workspace and to build the
  // document path, so the two agree.
  const auto workspace = canonicalize_path(base / "ws").value();
  if (!workspace::workspace_add_folders(*state, {workspace.string()})) return 1;
  std::ofstream(workspace / "film.md") << "![clip](./film.assets/clip.webm)\n";
  {
    // The block closes the stream before the cache is dropped; otherwise its last buffered bytes
    // could still be unwritten.
    std::ofstream clip(workspace / "film.assets" / "clip.webm", std::ios::binary);
    std::string block(1 << 20, '\0');
    std::mt19937_64 random(1);
    for (std::uint64_t written = 0; written < kFileBytes; written += block.size()) {
      // Random bytes keep a file system from compressing the clip or storing it as holes. The
      // fixed seed gives the same content on every run.
      for (auto& byte : block) byte = static_cast<char>(random());
      clip.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  drop_from_page_cache(workspace / "film.assets" / "clip.webm");

  const std::string target = "http://mendrel-asset.localhost/asset?assetPath=" +
                             url::form_encode("./film.assets/clip.webm") +
                             "&documentPath=" + url::form_encode((workspace / "film.md").string());
  std::mt19937_64 random(2);
  // The largest start is 199 MiB, so a range never runs past the end of the file. Ranges may
  // overlap, and the shared part can then come from the page cache.
  std::uniform_int_distribution<std::uint64_t> start_of(0, kFileBytes - kRangeBytes);
  std::uint64_t served = 0;
  const IoCounters before = read_io_counters();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kRequests; ++i) {
    const std::uint64_t start = start_of(random);
    platform::SchemeRequest request;
    request.url = target;
    // The end of a Range header is inclusive, hence the minus one: start 0 gives bytes=0-1048575,
    // exactly 1 MiB.
    request.headers = {{"Range", "bytes=" + std::to_string(start) + "-" +
                                     std::to_string(start + kRangeBytes - 1)}};
    auto response = platform::read_streamed_response(schemes::serve_asset(*state, request, 0));
    // Only a partial answer is accepted; a 200 carrying the whole file would spoil the ratios.
    if (!response || response->status != 206) return std::fprintf(stderr, "request failed\n"), 1;
    served += response->body.size();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const IoCounters after = read_io_counters();
  const double mib = 1024.0 * 1024.0;
  std::printf("served        %8.1f MiB in %d ranges of 1 MiB\n", served / mib, kRequests);
  // 1.000 means as many bytes were read as served; 80 MiB read for 64 MiB served would print
  // 1.250.
  std::printf("read calls    %8.1f MiB (rchar, database reads included) = %.3f x served\n",
              (after.rchar - before.rchar) / mib,
              static_cast<double>(after.rchar - before.rchar) / static_cast<double>(served));
  std::printf(
      "from disk     %8.1f MiB (read_bytes) = %.3f x served\n",
      (after.read_bytes - before.read_bytes) / mib,
      static_cast<double>(after.read_bytes - before.read_bytes) / static_cast<double>(served));
  std::printf("throughput    %8.1f MiB/s, %.2f ms per range\n", served / mib / seconds,
              seconds * 1000.0 / kRequests);
  std::filesystem::remove_all(base);
  return 0;
}
