/*
 * Watches Markdown files by polling: each watch has its own worker, which compares size and
 * modification time and emits the document again when they differ. The watches sit in a map keyed
 * by window label and path, shared by the callers and the workers under one mutex. A watch ends
 * when its stop object is signalled, by a new path list, a closed window or the worker set, or
 * when emitting fails.
 */
#include "workspace/watcher.h"

#include <sys/stat.h>

#include <optional>
#include <set>
#include <thread>

#include "workspace/database_entries.h"
#include "workspace/delete.h"
#include "workspace/documents.h"

namespace mendrel::workspace {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPollInterval{250};
// The pause between noticing a change and reading the file gives a save in progress time to
// finish. With the poll interval, reading starts about 370 ms after a change at the latest.
constexpr milliseconds kSettleDelay{120};

struct FileStamp {
  std::int64_t size = 0;
  std::int64_t modified_millis = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  // Times are compared in whole milliseconds: 5 s and 250,000,000 ns give 5250.
  return FileStamp{info.st_size, info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1'000'000};
}

Result<std::unique_lock<std::mutex>> lock_watches(MarkdownWatcherState& watches) {
  try {
    return std::unique_lock(watches.mutex);
  } catch (const std::system_error&) {
    return fail("Unable to lock markdown watcher state.");
  }
}

// What a worker needs, copied so that it outlives the call that started it. The weak pointer keeps
// a running worker from holding the shared map alive.
struct WatcherContext {
  std::string key;
  std::string path;
  std::shared_ptr<WatchStop> stop;
  std::weak_ptr<MarkdownWatcherState> watches;
  AppState state;
  WatchEmitter emit;
};

// Removes the watcher's own entry (only if it still holds this watcher), so the
// file can be watched again.
void forget_watch(const WatcherContext& context) {
  auto watches = context.watches.lock();
  if (!watches) return;
  std::lock_guard lock(watches->mutex);
  auto found = watches->watches.find(context.key);
  // A stopped watch may already have been replaced under the same key; comparing the stop objects
  // keeps an old worker from erasing its successor.
  if (found != watches->watches.end() && found->second == context.stop) {
    watches->watches.erase(found);
  }
}

void watch_markdown_file(const WatcherContext& context) {
  auto last_seen = file_stamp(context.path);
  while (!context.stop->wait_for(kPollInterval)) {
    const auto current = file_stamp(context.path);
    // A file that appears or vanishes counts as changed too; one that stays missing does not.
    const bool changed = current ? (!last_seen || *current != *last_seen) : last_seen.has_value();
    if (!changed) continue;
    std::this_thread::sleep_for(kSettleDelay);
    auto document = read_markdown_document(context.state, context.path);
    Json payload =
        document
            ? Json{{"file", std::move(*document)}, {"path", context.path}, {"status", "changed"}}
            : Json{{"path", context.path}, {"status", "unavailable"}};
    if (!context.emit(payload)) {
      forget_watch(context);
      return;
    }
    // This is the stamp taken before the pause, so a write during the pause or the read differs at
    // the next poll and is sent as well.
    last_seen = current;
  }
}

// The caller must hold the map's mutex. The worker is signalled but not waited for, and the
// iterator is invalid afterwards, which is why callers pass `entry++`.
void stop_entry(std::map<std::string, std::shared_ptr<WatchStop>>::iterator entry,
                MarkdownWatcherState& watches) {
  entry->second->stop();
  watches.watches.erase(entry);
}

}  // namespace

void WatchStop::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

bool WatchStop::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // True means stopped and false means the time ran out. The condition also catches a stop that
  // came before the wait and ignores spurious wake-ups.
  return changed_.wait_for(lock, timeout, [this] { return stopped_; });
}

Status workspace_set_markdown_watch_paths(const std::string& window_label, const AppState& state,
                                          const std::shared_ptr<MarkdownWatcherState>& watches,
                                          const std::vector<std::string>& file_paths,
                                          const WatchEmitter& emit, platform::WorkerSet& workers) {
  // The set merges paths that resolve to the same file. A path that does not resolve is dropped,
  // which also ends a watch it had.
  std::set<std::string> wanted;
  for (const auto& path : file_paths) {
    if (is_database_path(path)) continue;
    if (auto resolved = resolve_path(state, path); resolved && !is_database_path(*resolved)) {
      wanted.insert(*resolved);
    }
  }
  auto lock = lock_watches(*watches);
  if (!lock) return fail(lock.error());
  const std::string prefix = window_label + ":";
  for (auto entry = watches->watches.begin(); entry != watches->watches.end();) {
    std::string_view rest = entry->first;
    if (!rest.starts_with(prefix)) {
      ++entry;
      continue;
    }
    while (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
    if (wanted.contains(std::string(rest))) {
      ++entry;
    } else {
      stop_entry(entry++, *watches);
    }
  }
  for (const auto& path : wanted) {
    const std::string key = prefix + path;
    // A file already watched keeps its worker and the stamp that worker last saw.
    if (watches->watches.contains(key)) continue;
    auto stop = std::make_shared<WatchStop>();
    auto started = workers.start(
        [context = WatcherContext{key, path, stop, watches, state, emit}](std::stop_token token) {
          // A stop request from the worker set is passed on to the watch, waking it in the middle
          // of a poll interval.
          const std::stop_callback on_exit(token, [&context] { context.stop->stop(); });
          watch_markdown_file(context);
        });
    if (!started) return fail("Unable to start markdown watcher: " + started.error());
    // The lock is still held, so a worker that fails at once cannot look for its entry before it
    // is stored here.
    watches->watches.emplace(key, std::move(stop));
  }
  return {};
}

Status stop_window_markdown_watches(MarkdownWatcherState& watches,
                                    const std::string& window_label) {
  auto lock = lock_watches(watches);
  if (!lock) return fail(lock.error());
  // The colon keeps the label "main" from matching the keys of "main2".
  const std::string prefix = window_label + ":";
  for (auto entry = watches.watches.begin(); entry != watches.watches.end();) {
    if (entry->first.starts_with(prefix)) {
      stop_entry(entry++, watches);
    } else {
      ++entry;
    }
  }
  return {};
}

}  // namespace mendrel::workspace
