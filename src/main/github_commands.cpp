// The GitHub binding's commands: the device flow, the status and unbinding.
#include "github/account.h"
#include "github/binding.h"
#include "main/dispatcher.h"

namespace mendrel::commands {

void register_github_commands(CommandTable& table) {
  using Bindings = github::GitHubBindingState;
  const auto bindings = state_input<Bindings>("githubState");

  // Both steps ask GitHub; polling lasts as long as the device code lives.
  define_worker_command(table, "github_start_binding", inputs(bindings),
                        [](std::shared_ptr<Bindings> pending) {
                          return github::github_start_binding(*pending);
                        });
  define_worker_command(
      table, "github_complete_binding",
      inputs(state_input<AppState>("state"), bindings, string_arg("sessionId")),
      [](const std::shared_ptr<AppState>& state, const std::shared_ptr<Bindings>& pending,
         const std::string& session_id) {
        return github::github_complete_binding(*state, *pending, session_id);
      });
  define_command(table, "github_open_verification_url", inputs(string_arg("url")),
                 [](const std::string& url) { return github::github_open_verification_url(url); });
  define_state_command(table, "github_get_status", github::github_get_status);
  define_state_command(table, "github_unbind", github::github_unbind);
}

}  // namespace mendrel::commands
