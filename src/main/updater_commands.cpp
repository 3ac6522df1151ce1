// The updater's commands: the release feed check and the restart into the update.
#include "main/dispatcher.h"
#include "updater/check.h"
#include "updater/install.h"

namespace mendrel::commands {

void register_updater_commands(CommandTable& table) {
  using updater::UpdaterState;
  // The feed is fetched from the network; a download it starts runs on a worker of its own.
  define_worker_command(table, "app_check_for_updates",
                        inputs(app_handle(), state_input<UpdaterState>("updaterState")),
                        [](platform::App* app, const std::shared_ptr<UpdaterState>& state) {
                          return updater::app_check_for_updates(*app, state);
                        });
  // Starting the installer reads the disk and starts a program or asks the desktop.
  define_worker_command(table, "app_install_update",
                        inputs(app_handle(), state_input<UpdaterState>("updaterState")),
                        [](platform::App* app, const std::shared_ptr<UpdaterState>& state) {
                          return updater::app_install_update(*app, *state);
                        });
}

}  // namespace mendrel::commands
