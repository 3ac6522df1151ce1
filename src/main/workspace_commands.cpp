// The workspace and document commands: each runs its workspace operation and,
// after a success only, hands what changed to the follow-up steps.
#include <mutex>

#include "base/paths.h"
#include "main/dispatcher.h"
#include "main/workspace_changes.h"
#include "workspace/delete.h"
#include "workspace/documents.h"
#include "workspace/entries.h"
#include "workspace/folders.h"
#include "workspace/paste.h"
#include "workspace/provenance.h"
#include "workspace/watcher.h"

namespace mendrel::commands {
namespace {

using namespace mendrel::workspace;
using StatePtr = std::shared_ptr<AppState>;

// The saves and their follow-ups (the version history's copy, the sync queue) one after another.
std::mutex& document_saves() {
  // One mutex serves both save commands, so a save and a save-as exclude each other as well. The
  // function-local static is initialised once, even when two workers arrive here together.
  static std::mutex saves;
  return saves;
}

// Splits on the kind of path. A database entry goes through delete_entry and queues all database
// workspaces; a disk entry goes to the trash and reports its own path instead, so no database
// workspace is queued for it.
Result<WorkspaceSnapshot> delete_workspace_entry(const AppState& state, const std::string& path) {
  if (is_database_path(path)) {
    return with_follow_up<WorkspaceSnapshot>(state, delete_entry(state, path),
                                             [](const auto&) { return queue_all_if(true); });
  }
  // Resolved once, before anything is moved: the trash and the follow-up must speak of the same
  // path, and a path that does not resolve ends the command with nothing trashed or queued.
  auto resolved = resolve_path(state, path);
  if (!resolved) return fail(resolved.error());
  return with_follow_up<WorkspaceSnapshot>(state, trash_disk_entry(state, *resolved),
                                           [&](const auto&) {
                                             // Holding `resolved` by reference works because
                                             // with_follow_up calls this lambda before it returns,
                                             // while the local still exists.
                                             WorkspaceChange change = triggered();
                                             change.deleted_path = *resolved;
                                             return change;
                                           });
}

// The version rows are marked before the folder is removed, so a failure to mark them leaves the
// folder in place. The command asks for no follow-up: removing a folder neither queues a path nor
// triggers a sync from here.
Result<WorkspaceSnapshot> remove_workspace_folder(const AppState& state, const std::string& id) {
  auto versions = with_connection(state, [&](sqlite3* db) -> Status {
    auto now = now_millis();
    if (!now) return fail(now.error());
    return mark_version_rows_removed(db, id, *now);
  });
  if (!versions) return fail(versions.error());
  return remove_folder(state, id);
}

}  // namespace

// In each definition the inputs stand in the order of the lambda's parameters, so adding or moving
// one means changing both lists together. The names in quotes are what a caller uses, so renaming
// one breaks its callers.
void register_workspace_commands(CommandTable& table) {
  const auto state = state_input<AppState>("state");

  define_command(table, "workspace_get", inputs(state),
                 [](StatePtr app) { return build_workspace_tree(*app); });
  define_command(table, "workspace_add_folders", inputs(state, string_list_arg("folderPaths")),
                 [](const StatePtr& app, const std::vector<std::string>& paths) {
                   return workspace_add_folders(*app, paths);
                 });
  // What is created here lives in the database by definition, so the follow-up queues without
  // testing a path.
  define_command(table, "workspace_create_database_workspace", inputs(state, string_arg("name")),
                 [](const StatePtr& app, const std::string& name) {
                   return with_follow_up<EntryAnswer>(
                       *app, create_database_workspace(*app, name),
                       [](const auto&) { return queue_all_if(true); });
                 });
  define_command(
      table, "workspace_remove_folder", inputs(state, string_arg("workspaceFolderId")),
      [](const StatePtr& app, const std::string& id) { return remove_workspace_folder(*app, id); });

  define_command(
      table, "workspace_create_entry",
      inputs(state, string_arg("parentPath"), string_arg("entryType"), string_arg("name")),
      [](const StatePtr& app, const std::string& parent, const std::string& type,
         const std::string& name) {
        // The parent decides, as the new entry has no path before the operation. Under a disk
        // folder queue_all_if(false) asks for nothing, not even a trigger.
        return with_follow_up<EntryAnswer>(
            *app, create_entry(*app, parent, type, name),
            [&](const auto&) { return queue_all_if(is_database_path(parent)); });
      });
  define_command(
      table, "workspace_rename_entry", inputs(state, string_arg("filePath"), string_arg("name")),
      [](const StatePtr& app, const std::string& path, const std::string& name) {
        // Unlike creating or duplicating, a rename passes `trigger_anyway`: renaming a disk file
        // queues no database workspace but still triggers a sync.
        return with_follow_up<EntryAnswer>(*app, rename_entry(*app, path, name), [&](const auto&) {
          return queue_all_if(is_database_path(path), true);
        });
      });
  define_command(table, "workspace_duplicate_entry", inputs(state, string_arg("filePath")),
                 [](const StatePtr& app, const std::string& path) {
                   return with_follow_up<EntryAnswer>(
                       *app, duplicate_entry(*app, path),
                       [&](const auto&) { return queue_all_if(is_database_path(path)); });
                 });
  define_command(
      table, "workspace_paste_entry",
      inputs(state, string_arg("sourcePath"), string_arg("targetFolderPath"), string_arg("mode")),
      [](const StatePtr& app, const std::string& source, const std::string& target,
         const std::string& mode) {
        // One end in the database is enough, since either side may change it: pasting from disk
        // into a database folder gives true, from one disk folder to another false, and then
        // nothing is queued or triggered.
        const bool database = is_database_path(source) || is_database_path(target);
        return with_follow_up<EntryAnswer>(*app, paste_entry(*app, source, target, mode),
                                           [&](const auto&) { return queue_all_if(database); });
      });
  define_command(table, "workspace_delete_entry", inputs(state, string_arg("filePath")),
                 [](const StatePtr& app, const std::string& path) {
                   return delete_workspace_entry(*app, path);
                 });

  define_command(table, "workspace_read_provenance", inputs(state, string_arg("documentKey")),
                 [](const StatePtr& app, const std::string& key) {
                   return workspace_read_provenance(*app, key);
                 });
  define_command(table, "workspace_save_provenance",
                 inputs(state, record_arg<ProvenanceSnapshot>("snapshot")),
                 [](const StatePtr& app, const ProvenanceSnapshot& snapshot) {
                   return with_follow_up<ProvenanceSnapshot>(
                       *app, save_provenance_snapshot(*app, snapshot), [](const auto& stored) {
                         // The workspace to queue is read from the record the save answered, not
                         // from the snapshot that came in. Only that one workspace is queued, not
                         // all of them.
                         WorkspaceChange change = triggered();
                         change.queue_database_workspace = stored.workspace_folder_id;
                         return change;
                       });
                 });
  define_command(table, "workspace_delete_provenance", inputs(state, string_arg("documentKey")),
                 [](const StatePtr& app, const std::string& key) -> Status {
                   // with_follow_up hands the result's value to its callback, and a Status has
                   // none, so the success test is written out here. A failed delete triggers
                   // nothing and its error goes back as it is.
                   auto deleted = delete_provenance_snapshot(*app, key);
                   if (deleted) after_workspace_change(*app, triggered());
                   return deleted;
                 });

  define_command(table, "workspace_read_markdown", inputs(state, string_arg("filePath")),
                 [](const StatePtr& app, const std::string& path) {
                   // Even a read has a follow-up, because an opened document may have to be queued
                   // for sync. It is not versioned, so it needs no failure text.
                   return with_follow_up<MarkdownDocument>(
                       *app, read_markdown_document(*app, path),
                       [](const auto& document) { return document_change(document, false, ""); });
                 });
  // Saving a long document (reading it back for the outside-change check, writing it, copying
  // it into the version history) takes long enough to hold keys typed meanwhile: it runs on
  // the workers, one save at a time as on the main loop.
  define_worker_command(
      table, "workspace_save_markdown",
      inputs(state, string_arg("filePath"), string_arg("content"),
             optional_string_arg("baseContentHash")),
      [](const StatePtr& app, const std::string& path, const std::string& content,
         const std::optional<std::string>& base_hash) {
        // Held until the lambda returns, which is after the follow-ups have run. If saves A and B
        // arrive together, B does not check or write its file before A's version copy and queueing
        // are done; releasing the lock after the write would let them interleave.
        const std::lock_guard one_at_a_time(document_saves());
        return with_follow_up<MarkdownDocument>(
            *app, save_markdown_document(*app, path, content, base_hash), [](const auto& document) {
              // The text is only a prefix. Should the version step fail with "disk full", standard
              // error gets "Mendrel version sync failed after saving markdown: disk full", and the
              // command still answers the saved document.
              return document_change(document, true,
                                     "Mendrel version sync failed after saving markdown");
            });
      });
  define_worker_command(
      table, "workspace_save_markdown_as",
      inputs(state, string_arg("parentPath"), string_arg("name"), string_arg("content")),
      [](const StatePtr& app, const std::string& parent, const std::string& name,
         const std::string& content) {
        const std::lock_guard one_at_a_time(document_saves());
        return with_follow_up<SavedAsDocument>(
            *app, save_markdown_document_as(*app, parent, name, content), [](const auto& saved) {
              // The answer of a save-as wraps the document, so the follow-up is given its `file`
              // part; from there on it is treated like an ordinary save, with its own failure
              // text.
              return document_change(saved.file, true,
                                     "Mendrel version sync failed after saving markdown as");
            });
      });
  define_command(
      table, "workspace_set_markdown_watch_paths",
      inputs(calling_window(), app_handle(), state, state_input<MarkdownWatcherState>("watchState"),
             string_list_arg("filePaths")),
      [](const std::shared_ptr<platform::Window>& window, platform::App* shell, const StatePtr& app,
         const std::shared_ptr<MarkdownWatcherState>& watches,
         const std::vector<std::string>& paths) {
        auto workers = platform::app_workers(*shell);
        // The explicit Status keeps both returns of this lambda at one type, which the deduced
        // return type requires.
        if (!workers) return Status(fail(workers.error()));
        return workspace_set_markdown_watch_paths(
            window->label(), *app, watches, paths,
            [shell](const Json& payload) {
              // The callback holds a bare pointer to the App, so the App must outlive the watches
              // that may still call it.
              shell->emit(kMarkdownFileChangedEvent, payload);
              return Status{};
            },
            **workers);
      });
}

}  // namespace mendrel::commands
