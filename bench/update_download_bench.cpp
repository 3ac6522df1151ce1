// Downloading a package from a loopback stand-in the way the updater does (64 KiB pieces,
// SHA-256 while streaming, a progress event per piece), for comparison with `curl -o` of
// the same address. Prints the time, the throughput, the events and the peak memory.
// Usage: update_download_bench <package URL> <sha256 hex> <size> <data folder>
// (bench/run-update-download.sh serves the package and runs both.)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/endpoints.h"
#include "platform/headless/shell_headless.h"
#include "updater/download.h"

int main(int argc, char** argv) {
  using namespace mendrel;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <package URL> <sha256> <size> <data folder>\n", argv[0]);
    return 2;
  }
  endpoints::RemoteEndpoints loopback;
  loopback.allow_loopback = true;
  endpoints::replace(loopback);

  platform::HeadlessApp app({}, {}, argv[4]);
  updater::UpdaterState state;
  updater::InstallerChoice choice;
  choice.asset.name = "bench-package.AppImage";
  choice.asset.browser_download_url = argv[1];
  choice.asset.size = std::strtoull(argv[3], nullptr, 10);
  choice.sha256 = argv[2];

  const auto start = std::chrono::steady_clock::now();
  updater::download_update(app, state, argv[4], choice);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const auto status = updater::read_update_status(state);
  const auto events = app.take_events().size();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("updater: %s in %.3f s, %.0f MB/s, %zu events (%.0f per second), peak RSS %ld MB\n",
              status.status.c_str(), elapsed.count(),
              static_cast<double>(*choice.asset.size) / 1e6 / elapsed.count(), events,
              static_cast<double>(events) / elapsed.count(), usage.ru_maxrss / 1024);
  if (status.status != "downloaded") {
    std::fprintf(stderr, "%s\n", status.error_message.value_or("").c_str());
    return 1;
  }
  return 0;
}
