// The media commands: storing media for a document and resolving its references.
#include "main/dispatcher.h"
#include "main/workspace_changes.h"
#include "workspace/media_resolution.h"
#include "workspace/media_storage.h"

namespace mendrel::commands {

// Storing and resolving differ in what follows them: the two storing commands hand their result to
// with_follow_up along with a way to build the change, while the resolving ones return the
// resolver's result as it is.
void register_media_commands(CommandTable& table) {
  using State = std::shared_ptr<AppState>;
  define_command(
      table, "workspace_save_asset",
      inputs(state_input<AppState>("state"), string_arg("documentPath"),
             record_arg<workspace::AssetPayload>("payload")),
      [](const State& state, const std::string& document, const workspace::AssetPayload& payload) {
        // The change is built from the document's path, not from the stored record, which the
        // lambda ignores. It borrows `document` by reference, so it must run before this handler
        // returns.
        return with_follow_up<workspace::AssetRecord>(
            *state, workspace::save_asset(*state, document, payload),
            [&](const auto&) { return asset_change(document); });
      });
  define_command(
      table, "workspace_import_asset_from_path",
      inputs(state_input<AppState>("state"), string_arg("documentPath"), string_arg("sourcePath")),
      [](const State& state, const std::string& document, const std::string& source) {
        return with_follow_up<workspace::AssetRecord>(
            *state, workspace::import_asset_from_path(*state, document, source),
            [&](const auto&) { return asset_change(document); });
      });
  // Both names get the same handler and so the same result. They are string literals, which
  // outlive the table.
  for (const char* name : {"workspace_resolve_asset", "workspace_read_asset_meta"}) {
    define_command(
        table, name,
        inputs(state_input<AppState>("state"), string_arg("documentPath"), string_arg("assetPath")),
        [](const State& state, const std::string& document, const std::string& asset) {
          return workspace::resolve_asset(*state, document, asset);
        });
  }
}

}  // namespace mendrel::commands
