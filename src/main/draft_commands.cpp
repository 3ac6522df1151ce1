// The drafts of documents with unsaved edits, kept by the page as the user types
// and read back when a page starts (after its web process ended, or at launch).
#include "main/dispatcher.h"
#include "workspace/drafts.h"

namespace mendrel::commands {
namespace {

using workspace::DraftStore;
using StorePtr = std::shared_ptr<DraftStore>;

Status keep_draft(const StorePtr& store, std::string path, std::string name, std::string content,
                  std::optional<std::string> base_content_hash) {
  return workspace::keep_draft(
      *store, {std::move(path), std::move(name), std::move(content), std::move(base_content_hash)});
}

Status drop_draft(const StorePtr& store, const std::string& path) {
  return workspace::drop_draft(*store, path);
}

Status clear_drafts(const StorePtr& store) {
  return workspace::clear_drafts(*store);
}

Result<std::vector<workspace::DocumentDraft>> list_drafts(const StorePtr& store) {
  return workspace::list_drafts(*store);
}

}  // namespace

void register_draft_commands(CommandTable& table) {
  const auto store = state_input<DraftStore>("drafts");
  // A draft of a long document takes a while to write, and to read back: on the workers, the
  // window paints and takes keys meanwhile.
  define_worker_command(table, "workspace_keep_draft",
                        inputs(store, string_arg("filePath"), string_arg("name"),
                               string_arg("content"), optional_string_arg("baseContentHash")),
                        keep_draft);
  define_command(table, "workspace_drop_draft", inputs(store, string_arg("filePath")), drop_draft);
  define_command(table, "workspace_clear_drafts", inputs(store), clear_drafts);
  define_worker_command(table, "workspace_list_drafts", inputs(store), list_drafts);
}

}  // namespace mendrel::commands
