// The version manager's side folder beside the database file, and the committed
// state "version-state.json" in it: what the version repository held, path by
// path, after the last successful commit.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "base/json_record.h"
#include "database/database.h"

namespace mendrel::version_manager {

// "version-manager" in the database file's folder ("." when the path has none).
std::filesystem::path version_manager_dir(const AppState& state);

struct VersionLocalState {
  // Repository path to content hash, in ascending byte order of the path.
  std::map<std::string, std::string> committed_files;

  static constexpr auto json_fields() {
    using R = VersionLocalState;
    return json::record("VersionLocalState",
                        json::required("committed_files", &R::committed_files));
  }
};

// A missing file, or one that does not read as the state, is the empty state;
// only a file that exists and cannot be read is an error.
Result<VersionLocalState> load_version_local_state(const AppState& state);
// Replaces the file whole, pretty-printed and ending with a newline.
Status save_version_local_state(const AppState& state, const VersionLocalState& local_state);

}  // namespace mendrel::version_manager
