/*
 * Stores the committed state as a JSON file in a side folder next to the database. Loading falls
 * back to an empty state, and saving creates the folder when needed and replaces the file. One
 * lock guards both, but it is released between a load and the following save.
 */
#include "version_manager/local_state.h"

#include <mutex>

#include "base/json_reader.h"
#include "base/paths.h"
#include "workspace/disk_entries.h"
#include "workspace/documents.h"

namespace mendrel::version_manager {
namespace {

// Serialises every load and rewrite of the state file within the process.
std::mutex state_file_lock;

std::filesystem::path state_file(const AppState& state) {
  return version_manager_dir(state) / "version-state.json";
}

}  // namespace

std::filesystem::path version_manager_dir(const AppState& state) {
  // "/data/app.db" gives "/data/version-manager", and a bare "app.db" gives "./version-manager".
  const auto parent = state.database_path.parent_path();
  return (parent.empty() ? std::filesystem::path(".") : parent) / "version-manager";
}

Result<VersionLocalState> load_version_local_state(const AppState& state) {
  const std::lock_guard lock(state_file_lock);
  const auto path = state_file(state);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return VersionLocalState{};
  auto bytes = workspace::read_file_bytes(path);
  if (!bytes) return fail(bytes.error());
  return json::read_text<VersionLocalState>(*bytes).value_or(VersionLocalState{});
}

Status save_version_local_state(const AppState& state, const VersionLocalState& local_state) {
  const std::lock_guard lock(state_file_lock);
  std::error_code error;
  // An existing folder is not an error here, so each save can call this.
  std::filesystem::create_directories(version_manager_dir(state), error);
  if (error) return fail(io_error_text(error));
  // The key must match the field name the loader requires, or the saved file would read back as
  // the empty state.
  const json::Json text = {{"committed_files", local_state.committed_files}};
  return workspace::write_file_atomically(state_file(state), json::write_pretty(text) + "\n");
}

}  // namespace mendrel::version_manager
