// The registered commands against the whole table the page relies on. Commands
// that later areas still have to add are listed, not failed, so the gap stays
// visible until it is zero.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "config/capabilities.h"
#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

const std::set<std::string> kAllCommands = {
    // application core and shell
    "app_log_renderer_console",
    "app_open_external",
    "app_reveal_path",
    "clipboard_read_content",
    "clipboard_read_text",
    "workspace_copy_path",
    "workspace_open_path",
    "workspace_reveal",
    // window commands and command bodies
    "window_close",
    "window_is_fullscreen",
    "window_is_maximized",
    "window_minimize",
    "window_set_fullscreen",
    "window_start_resizing",
    "window_toggle_maximize",
    "workspace_read_markdown",
    "workspace_save_markdown",
    "workspace_save_markdown_as",
    "workspace_create_entry",
    "workspace_rename_entry",
    "workspace_duplicate_entry",
    "workspace_paste_entry",
    "workspace_delete_entry",
    "workspace_remove_folder",
    "workspace_create_database_workspace",
    "workspace_save_asset",
    "workspace_import_asset_from_path",
    "workspace_save_provenance",
    "workspace_delete_provenance",
    "agent_start_message_stream",
    // settings
    "settings_get_theme",
    "settings_set_theme",
    "settings_get_auto_save",
    "settings_set_auto_save",
    "settings_get_ai_config",
    "settings_set_ai_config",
    "settings_get_appearance_settings",
    "settings_set_appearance_settings",
    "settings_get_typography_settings",
    "settings_set_typography_settings",
    "settings_import_editor_font",
    "settings_remove_editor_font",
    "settings_get_shortcut_settings",
    "settings_set_shortcut_settings",
    "app_get_info",
    "app_list_open_source_components",
    // workspaces
    "workspace_get",
    "workspace_add_folders",
    "workspace_resolve_asset",
    "workspace_read_asset_meta",
    "workspace_read_provenance",
    // documents
    "workspace_set_markdown_watch_paths",
    "workspace_keep_draft",
    "workspace_drop_draft",
    "workspace_clear_drafts",
    "workspace_list_drafts",
    // agent
    "agent_list_sessions",
    "agent_create_session",
    "agent_inherit_sessions",
    "agent_send_message",
    "agent_cancel_message_stream",
    // export
    "workspace_check_pandoc",
    "workspace_export_markdown",
    "workspace_fetch_export_medium",
    // remote sync
    "settings_get_remote_config",
    "settings_get_remote_sync_config",
    "settings_save_remote_config",
    "settings_save_remote_sync_config",
    "remote_create_mendrel_project",
    "remote_get_sync_status",
    "remote_list_available_regions",
    "remote_retry_failed_sync",
    "remote_sync_now",
    "remote_test_connection",
    // GitHub binding and version history
    "github_get_status",
    "github_start_binding",
    "github_complete_binding",
    "github_unbind",
    "github_open_verification_url",
    "version_manager_get_status",
    "version_manager_ensure_repository",
    "version_manager_sync_markdown_file",
    "version_manager_list_managed_changes",
    "version_manager_commit_and_push",
    // updater
    "app_check_for_updates",
    "app_install_update",
};

TEST(CommandTable, RegistersOnlyKnownCommandsAndListsTheMissingOnes) {
  // 80 front-end commands, the frameless window's edge resize, the four draft commands,
  // and the web images an export inlines.
  ASSERT_EQ(kAllCommands.size(), 86u);
  const auto& table = command_table();
  const auto permitted = config::build_permitted_commands();
  std::size_t own_commands = 0;
  for (const auto& [name, command] : table) {
    if (name.starts_with("plugin:")) {
      EXPECT_TRUE(permitted.allowed.contains(name)) << "a built-in command not granted: " << name;
    } else {
      EXPECT_TRUE(kAllCommands.contains(name))
          << "registered but not a front-end command: " << name;
      ++own_commands;
    }
  }
  std::string missing;
  int missing_count = 0;
  for (const auto& name : kAllCommands) {
    if (table.contains(name)) continue;
    missing += "  " + name + "\n";
    ++missing_count;
  }
  std::cout << own_commands << " of " << kAllCommands.size() << " commands registered";
  if (missing_count > 0) std::cout << "; still missing (" << missing_count << "):\n" << missing;
  std::cout << std::endl;
}

}  // namespace
}  // namespace mendrel::commands
