// Runs an outside program to completion: argv without a shell, standard input from
// the null device, standard output and standard error read together, in a process
// group of its own, under a time limit.
//
//   base::ChildCommand command;
//   command.program = "pandoc";
//   command.arguments = {"--version"};
//   command.time_limit = std::chrono::seconds(10);
//   auto run = base::run_child(command);
//   if (!run) ... run.error().error_number (ENOENT: no such program or working folder)
//   else if (run->timed_out) ... else if (run->exit_code == 0) ... run->standard_output.bytes
//
// When the child ends, whatever is left of its process group is killed, so a stray
// grandchild neither lingers nor keeps the run waiting on a pipe; when the time
// limit passes, the whole group is killed and the child reaped. A pipe held open by
// a process that left the group is abandoned shortly after the child ended, or at
// the time limit. The child inherits the environment minus the program's own secrets.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mendrel::base {

struct ChildCommand {
  // A bare name is looked up on the application's PATH; a relative path with a "/"
  // is taken from the application's working folder.
  std::string program;
  std::vector<std::string> arguments;
  // Empty: the application's working folder.
  std::filesystem::path working_folder;
  std::chrono::milliseconds time_limit{std::chrono::seconds(120)};
  // Bytes kept per stream; the rest is read and dropped. None: everything is kept.
  std::optional<std::size_t> max_output_bytes;
  // False: the child starts with `environment` alone.
  bool inherit_environment = true;
  // Set over the inherited environment, in order (a later pair of one name wins).
  std::vector<std::pair<std::string, std::string>> environment;
};

struct ChildOutput {
  std::string bytes;
  bool truncated = false;  // bytes beyond max_output_bytes arrived
};

struct FinishedChild {
  ChildOutput standard_output;
  ChildOutput standard_error;
  std::optional<int> exit_code;  // the child exited by itself
  std::optional<int> signal;     // the child was ended by this signal
  bool timed_out = false;        // the time limit passed and the group was killed
};

// The child could not be started: the errno of the failed step (exec, or changing
// to the working folder).
struct ChildStartFailure {
  int error_number = 0;
};

std::expected<FinishedChild, ChildStartFailure> run_child(const ChildCommand& command);

// Variables no child is given: every name that holds KEY, TOKEN, SECRET or PASSWORD,
// in any letter case (MENDREL_AGENT_API_KEY, GITHUB_TOKEN, npm's _authToken). The one
// rule for every program this one starts.
bool is_secret_variable(std::string_view name);

}  // namespace mendrel::base
