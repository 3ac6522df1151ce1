#include "main/workspace_changes.h"

#include <gtest/gtest.h>

namespace mendrel::commands {
namespace {

workspace::MarkdownDocument document(std::string path, std::string workspace_id = "") {
  return {std::move(path), "", "", "", "", std::move(workspace_id), std::nullopt};
}

TEST(WorkspaceChanges, SavedDocumentsAndStoredMediaQueueWhatTheyTouched) {
  const std::string entry = "mendrel-db://entry/e1";
  struct Case {
    const char* name;
    WorkspaceChange change;
    bool queue_all;
    // No value means that no single workspace is queued, while an empty string means that one is
    // queued under an empty id. The comparison keeps the two apart.
    std::optional<std::string> queued_workspace;
    std::optional<std::string> versioned;
  };
  const Case cases[] = {
      {"opened disk document", document_change(document("/ws/a.md"), false, ""), false,
       std::nullopt, std::nullopt},
      {"saved disk document", document_change(document("/ws/a.md", "ws"), true, ""), false,
       std::nullopt, "/ws/a.md"},
      {"saved database document", document_change(document(entry, "w1"), true, ""), false, "w1",
       entry},
      {"empty workspace id stays empty", document_change(document(entry), true, ""), false, "",
       entry},
      {"media of a disk document", asset_change("/ws/a.md"), false, std::nullopt, std::nullopt},
      {"media of a database document", asset_change(entry), true, std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    // Expected in every row, even for a document that was only opened.
    EXPECT_TRUE(test.change.trigger_sync) << test.name;
    EXPECT_EQ(test.change.queue_all_database_workspaces, test.queue_all) << test.name;
    EXPECT_EQ(test.change.queue_database_workspace, test.queued_workspace) << test.name;
    EXPECT_EQ(test.change.version_sync_path, test.versioned) << test.name;
  }
}

}  // namespace
}  // namespace mendrel::commands
