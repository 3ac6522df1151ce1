// A real database file and workspace folders in a temporary folder, with helpers
// that add folders through the workspace and read back the shadow tree.
#pragma once

#include <gtest/gtest.h>

#include "version_manager/document_sync.h"
#include "version_manager/local_state.h"
#include "version_manager/shadow_tree.h"
#include "workspace/fixture.h"
#include "workspace/folders.h"

namespace mendrel::version_manager::testing {

using Json = nlohmann::json;

class VersionTest : public workspace::testing::WorkspaceTest {
 protected:
  // Adds a disk folder to the workspace; answers its id.
  std::string add_folder(const std::string& relative) {
    const auto folder = make_folder(relative);
    auto added = workspace::workspace_add_folders(state, {folder.string()});
    EXPECT_TRUE(added) << added.error();
    return query("SELECT id FROM workspace_folders WHERE folder_path = '" + folder.string() + "'")
        .at(0);
  }

  // Syncs a file that must be synced; answers its repository path.
  std::string sync(const std::filesystem::path& file) {
    auto synced = version_manager_sync_markdown_file(state, file.string());
    EXPECT_TRUE(synced) << synced.error();
    if (!synced || !synced->synced) {
      ADD_FAILURE() << file << " not synced";
      return "";
    }
    return synced->shadow_path.value_or("");
  }

  std::filesystem::path shadow(const std::string& repository_path) {
    return shadow_repository_root(state) / repository_path;
  }

  std::string prefix_of(const std::string& folder_id) {
    return query(
               "SELECT shadow_prefix FROM version_workspace_configs WHERE workspace_folder_id "
               "= '" +
               folder_id + "'")
        .at(0);
  }

  void commit(std::map<std::string, std::string> files) {
    auto saved = save_version_local_state(state, {std::move(files)});
    ASSERT_TRUE(saved) << saved.error();
  }
};

}  // namespace mendrel::version_manager::testing
