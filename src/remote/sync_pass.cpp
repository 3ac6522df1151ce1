#include "remote/sync_pass.h"

#include <iostream>
#include <mutex>
#include <optional>

#include "base/paths.h"
#include "base/text.h"
#include "base/worker_stop.h"
#include "remote/config_store.h"
#include "remote/database_push.h"
#include "remote/document_push.h"
#include "remote/sync_queue.h"
#include "settings/secrets.h"

namespace mendrel::remote {
namespace {

// Passes after the first one in a pass, for items queued again meanwhile: a steady
// stream of saves cannot hold a pass forever; what is left stays pending.
constexpr int kMaxRounds = 4;

struct RunState {
  std::mutex mutex;
  bool running = false;
  std::optional<std::int64_t> last_run_at;
  std::string last_error;
};

RunState& run_state() {
  static RunState state;
  return state;
}

bool is_database_workspace_item(const RemoteSyncItem& item) {
  return item.source_type == kDatabaseSource && item.item_type == kWorkspaceItem;
}

// The items a round takes: every pending and failed one first, later only those
// queued (again) while the pass ran.
Result<std::vector<RemoteSyncItem>> round_items(const AppState& state, int round) {
  auto items = load_pending_sync_items(state);
  if (!items) return items;
  if (round > 0) std::erase_if(*items, [](const auto& item) { return item.sync_state == kFailed; });
  return items;
}

Status push_database_round(const AppState& state, const RemoteSyncFlags& flags,
                           const RemoteSyncContext& context,
                           std::vector<RemoteSyncItem> database_items) {
  if (auto pushed = push_database_workspaces(state, context, flags.sync_assets,
                                             flags.sync_provenance, flags.sync_deletes);
      !pushed) {
    return pushed;
  }
  // Marked synced only where not queued again since they were read.
  for (const auto& item : database_items) {
    auto marked = update_sync_item_state(state, item.source_key, kSynced, std::nullopt,
                                         std::nullopt, item.updated_at);
    if (!marked) return fail(marked.error());
  }
  return {};
}

// Pull check, then push; a failure is recorded on the item and the pass goes on.
Status sync_disk_document(const AppState& state, const RemoteSyncFlags& flags,
                          const RemoteSyncContext& context, RemoteSyncItem item) {
  auto synced = pull_remote_document(state, context, item);
  if (synced) {
    synced = push_local_markdown_item(state, context, item, flags.sync_assets, flags.sync_deletes);
  }
  if (synced) return {};
  std::cerr << "[remote-sync] item sync failed: " << item.source_key << " (" << synced.error()
            << ")" << std::endl;
  auto recorded =
      update_sync_item_state(state, item.source_key, kFailed, std::nullopt,
                             classify_remote_network_error(synced.error()), item.updated_at);
  if (!recorded) return fail(recorded.error());
  return {};
}

// The context of a pass, or none when no initialised project with its key is configured.
Result<std::optional<RemoteSyncContext>> configured_context(const AppState& state) {
  auto config = load_remote_database_config(state);
  if (!config) return fail(config.error());
  if (!*config || !(*config)->project_url ||
      text::trim_whitespace(*(*config)->project_url).empty()) {
    return std::nullopt;
  }
  auto secret_key = settings::load_secret((*config)->encrypted_secret_key);
  if (!secret_key || (*config)->status != kStatusInitialized) return std::nullopt;
  return RemoteSyncContext{*(*config)->project_url, *secret_key};
}

}  // namespace

void spawn_remote_sync(const AppState& state, const char* reason) {
  auto flags = load_remote_sync_flags(state);
  if (!flags || !flags->auto_sync_enabled) return;
  const std::string_view trigger = reason;
  if (trigger == "save" && !flags->push_on_save) return;
  if (trigger == "startup" && !flags->pull_on_startup) return;
  // No worker, no pass for this trigger; the next one takes the queue.
  if (auto workers = state.workers.lock()) {
    (void)workers->start(
        [state, reason](std::stop_token) { (void)run_remote_sync(state, reason); });
  }
}

Result<RemoteSyncStatus> run_remote_sync(const AppState& state, const std::string& reason) {
  auto& run = run_state();
  // The status takes the lock itself: it is answered only after the lock is let go.
  bool running = false;
  {
    std::lock_guard lock(run.mutex);
    running = run.running;
  }
  if (running) return remote_get_sync_status(state);
  auto flags = load_remote_sync_flags(state);
  if (!flags) return fail(flags.error());
  auto context = configured_context(state);
  if (!context) return fail(context.error());
  if (!*context) return remote_get_sync_status(state);
  {
    std::lock_guard lock(run.mutex);
    running = run.running;
    if (!running) {
      run.running = true;
      run.last_error.clear();
    }
  }
  if (running) return remote_get_sync_status(state);
  const auto passed = run_remote_sync_pass(state, *flags, **context);
  {
    std::lock_guard lock(run.mutex);
    run.running = false;
    if (passed) {
      auto now = now_millis();
      if (!now) return fail(now.error());
      run.last_run_at = *now;
    } else {
      run.last_error = classify_remote_network_error(passed.error());
      std::cerr << "[remote-sync] " << reason << " sync failed: " << passed.error() << std::endl;
    }
  }
  return remote_get_sync_status(state);
}

Status run_remote_sync_pass(const AppState& state, const RemoteSyncFlags& flags,
                            const RemoteSyncContext& context) {
  if (auto bucket = ensure_storage_bucket(context); !bucket) return bucket;
  for (int round = 0; round < kMaxRounds; ++round) {
    auto items = round_items(state, round);
    if (!items) return fail(items.error());
    std::vector<RemoteSyncItem> database_items;
    std::vector<RemoteSyncItem> documents;
    for (auto& item : *items) {
      if (is_database_workspace_item(item)) database_items.push_back(std::move(item));
      if (item.is_disk_document()) documents.push_back(std::move(item));
    }
    if (round > 0 && database_items.empty() && documents.empty()) return {};
    if (flags.sync_database_workspaces && (round == 0 || !database_items.empty())) {
      if (auto pushed = push_database_round(state, flags, context, std::move(database_items));
          !pushed) {
        return pushed;
      }
    }
    for (auto& item : documents) {
      // Asked to stop (the program exits): what is left stays queued for the next pass.
      if (base::worker_stop_requested()) return {};
      if (auto handled = sync_disk_document(state, flags, context, std::move(item)); !handled) {
        return handled;
      }
    }
  }
  return {};
}

Result<RemoteSyncStatus> remote_get_sync_status(const AppState& state) {
  auto counts = count_sync_items_by_state(state);
  if (!counts) return fail(counts.error());
  auto& run = run_state();
  std::lock_guard lock(run.mutex);
  return RemoteSyncStatus{counts->conflict, counts->failed,       run.last_error,
                          run.last_run_at,  counts->pending_pull, counts->pending_push,
                          run.running,      counts->synced};
}

Result<RemoteSyncStatus> remote_sync_now(const AppState& state) {
  return run_remote_sync(state, "manual");
}

Result<RemoteSyncStatus> remote_retry_failed_sync(const AppState& state) {
  return run_remote_sync(state, "retry");
}

}  // namespace mendrel::remote
