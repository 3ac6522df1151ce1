// Watching the disk documents a window has open: one worker per file and window
// polls the file every 250 ms and, on a change, reads it again and broadcasts
// `workspace:markdown-file-changed`.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/worker_set.h"
#include "workspace/snapshot.h"

namespace mendrel::workspace {

inline constexpr const char* kMarkdownFileChangedEvent = "workspace:markdown-file-changed";

// The stop channel of one watcher thread.
class WatchStop {
 public:
  void stop();
  // Waits up to the time given; true once stopped.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// The watches of every window, by "{window label}:{path}".
struct MarkdownWatcherState {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<WatchStop>> watches;
};

// Sends one event payload to the page; a failure ends the watcher.
using WatchEmitter = std::function<Status(const Json& payload)>;

// Replaces the window's watched files with the disk documents among `file_paths`
// (database paths and paths that do not resolve are left out); each new watcher
// runs on `workers`.
Status workspace_set_markdown_watch_paths(const std::string& window_label, const AppState& state,
                                          const std::shared_ptr<MarkdownWatcherState>& watches,
                                          const std::vector<std::string>& file_paths,
                                          const WatchEmitter& emit, platform::WorkerSet& workers);

// Stops every watcher of the window.
Status stop_window_markdown_watches(MarkdownWatcherState& watches, const std::string& window_label);

}  // namespace mendrel::workspace
