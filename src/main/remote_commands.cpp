// The remote-sync configuration and provisioning commands.
#include "main/dispatcher.h"
#include "remote/config_commands.h"
#include "remote/provisioning.h"
#include "remote/sync_flags.h"
#include "remote/sync_pass.h"

namespace mendrel::commands {

// Binds the page's command names to the remote functions. A state command gets only the
// application state, and a state argument command also gets a record read from the "config"
// argument.
void register_remote_commands(CommandTable& table) {
  using namespace remote;
  define_state_command(table, "settings_get_remote_config", settings_get_remote_config);
  // The record reader is named once, so the three commands that take the form read it as the same
  // type.
  const auto form = record_arg<RemoteConfigInput>;
  define_state_argument_command(table, "settings_save_remote_config", form("config"),
                                settings_save_remote_config);
  // The sync flags have a getter and saver of their own. Their saver also takes "config", but
  // reads it as RemoteSyncFlags, not as the form.
  define_state_command(table, "settings_get_remote_sync_config", load_remote_sync_flags);
  define_state_argument_command(table, "settings_save_remote_sync_config",
                                record_arg<RemoteSyncFlags>("config"),
                                settings_save_remote_sync_config);
  // The form is read (any value passes) and not used.
  define_command(table, "remote_list_available_regions", inputs(form("config")),
                 [](const RemoteConfigInput&) { return remote_list_available_regions(); });
  // Testing, creating and syncing wait on the network (a creation up to minutes).
  define_state_command<RunsOn::workers>(table, "remote_test_connection", remote_test_connection);
  // The template argument chooses where the handler runs; a new command that waits on the network
  // needs it as well.
  define_state_argument_command<RunsOn::workers>(table, "remote_create_mendrel_project",
                                                 form("config"), remote_create_mendrel_project);
  // The status keeps the default place to run, unlike the two sync commands after it.
  define_state_command(table, "remote_get_sync_status", remote_get_sync_status);
  define_state_command<RunsOn::workers>(table, "remote_sync_now", remote_sync_now);
  define_state_command<RunsOn::workers>(table, "remote_retry_failed_sync",
                                        remote_retry_failed_sync);
}

}  // namespace mendrel::commands
