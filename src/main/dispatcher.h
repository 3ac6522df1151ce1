// The command table: every front-end command by its exact name.
//
// Each area declares its commands in one `register_<area>_commands(CommandTable&)`
// (declared below, called in dispatcher.cpp) with define_command: the command's
// name, its inputs in the order of its row (calling window and application handle,
// then managed states, then page arguments), and its body, which receives the
// values in that order:
//
//   define_command(table, "workspace_rename_entry",
//                  inputs(state_input<AppState>("state"), string_arg("filePath"),
//                         string_arg("name")),
//                  [](std::shared_ptr<AppState> state, std::string path, std::string name) {
//                    return workspace_rename_entry(*state, path, name);
//                  });
//
// The readers (string_arg, bool_arg, i64_arg, string_list_arg, record_arg<T>, the
// optional_* ones, state_input<T>, calling_window, app_handle) are in
// main/command_args.h. The first input that fails rejects the call with its text
// and the body does not run. The body returns what the page receives: a value,
// `Result<T>` or `Status`; errors reject with their text, nothing and
// std::nullopt answer null, anything else is written as compact JSON.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "database/database.h"
#include "main/command_args.h"
#include "platform/worker_set.h"

namespace mendrel::commands {

using Command = std::function<void(Invocation&)>;
using CommandTable = std::map<std::string, Command, std::less<>>;

// The table, built once on first use.
const CommandTable& command_table();

// Runs the named command and returns true, or returns false for an unknown name.
// A built-in command ("plugin:...") runs only when the capability grants it to the
// calling window; otherwise the call is refused with the capability's text.
bool dispatch_command(Invocation& call);
// The same with a table of the caller's.
bool dispatch_command_from(const CommandTable& table, Invocation& call);

// Runs a command; whatever it throws rejects the call ("The call failed: {what}"),
// so no exception unwinds into the shell's event loop or ends a worker thread.
void run_guarded(const Command& command, Invocation& call);

// Each area adds its commands to the table.
void register_builtin_commands(CommandTable& table);
void register_shell_commands(CommandTable& table);
void register_window_commands(CommandTable& table);
void register_media_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_workspace_commands(CommandTable& table);
void register_draft_commands(CommandTable& table);
void register_agent_commands(CommandTable& table);
void register_updater_commands(CommandTable& table);
void register_version_commands(CommandTable& table);
void register_github_commands(CommandTable& table);
void register_export_commands(CommandTable& table);
void register_remote_commands(CommandTable& table);

// The inputs of a command, in order.
template <class... Readers>
auto inputs(Readers... readers) {
  return std::tuple<Readers...>(std::move(readers)...);
}

namespace detail {

template <class Reader>
using InputValue = typename std::invoke_result_t<const Reader&, const Invocation&>::value_type;

template <class Body, class... Readers>
void run_command(Invocation& call, const Body& body, const Readers&... readers) {
  std::optional<std::string> error;
  [[maybe_unused]] auto take = [&]<class Reader>(const Reader& reader) {
    std::optional<InputValue<Reader>> value;
    if (error) return value;
    auto taken = reader(call);
    if (taken) {
      value.emplace(std::move(*taken));
    } else {
      error = std::move(taken.error());
    }
    return value;
  };
  // A braced list is evaluated left to right: inputs are taken in order, and
  // none after the first failure.
  std::tuple<std::optional<InputValue<Readers>>...> values{take(readers)...};
  if (error) return reject_with(call, *error);

  auto run = [&] {
    return std::apply([&](auto&... value) { return body(std::move(*value)...); }, values);
  };
  using Output = decltype(run());
  if constexpr (std::is_void_v<Output>) {
    run();
    resolve_with(call, Json(nullptr));
  } else if constexpr (requires(Output output) { output.error(); }) {
    answer(call, run());
  } else {
    resolve_with(call, answer_json(run()));
  }
}

}  // namespace detail

// The application's worker set, which runs the worker commands.
inline Result<std::shared_ptr<platform::WorkerSet>> take_workers(const Invocation& call) {
  if (call.app == nullptr) return fail("The application has no worker set.");
  return platform::app_workers(*call.app);
}

namespace detail {

// Two areas claiming one name is a build mistake; every test run shows it.
inline void add_command(CommandTable& table, const std::string& name, Command command) {
  if (!table.emplace(name, std::move(command)).second) {
    std::fprintf(stderr, "command %s is defined twice\n", name.c_str());
    std::abort();
  }
}

}  // namespace detail

template <class... Readers, class Body>
void define_command(CommandTable& table, const std::string& name, std::tuple<Readers...> readers,
                    Body body) {
  detail::add_command(
      table, name, [readers = std::move(readers), body = std::move(body)](Invocation& call) {
        std::apply([&](const auto&... reader) { detail::run_command(call, body, reader...); },
                   readers);
      });
}

// Like define_command, but the inputs are read and the body runs on the application's
// worker set, which answers through the channel when done: for a command that waits
// on the network, a child program or the disk, so that the window paints and other
// commands answer meanwhile. Such a command takes no calling window (a window must
// not be released off the main thread); a worker asked to stop at exit may end
// without an answer.
template <class... Readers, class Body>
void define_worker_command(CommandTable& table, const std::string& name,
                           std::tuple<Readers...> readers, Body body) {
  detail::add_command(
      table, name, [readers = std::move(readers), body = std::move(body)](Invocation& call) {
        auto workers = take_workers(call);
        if (!workers) return reject_with(call, workers.error());
        Invocation detached = call;
        detached.window = nullptr;
        auto started = (*workers)->start(
            [readers, body, detached = std::move(detached)](std::stop_token) mutable {
              run_guarded(
                  [&](Invocation& call) {
                    std::apply(
                        [&](const auto&... reader) { detail::run_command(call, body, reader...); },
                        readers);
                  },
                  detached);
            });
        if (!started) reject_with(call, started.error());
      });
}

// Where a command's body runs: on the main loop, or on the worker set (define_worker_command).
enum class RunsOn { main_loop, workers };

template <RunsOn where, class... Readers, class Body>
void define_command_on(CommandTable& table, const std::string& name, std::tuple<Readers...> readers,
                       Body body) {
  if constexpr (where == RunsOn::workers) {
    define_worker_command(table, name, std::move(readers), std::move(body));
  } else {
    define_command(table, name, std::move(readers), std::move(body));
  }
}

// A command of `state` alone whose operation takes the state.
template <RunsOn where = RunsOn::main_loop, class Operation>
void define_state_command(CommandTable& table, const std::string& name, Operation operation) {
  define_command_on<where>(
      table, name, inputs(state_input<AppState>("state")),
      [operation](const std::shared_ptr<AppState>& state) { return operation(*state); });
}

// A command of `state` and one page argument.
template <RunsOn where = RunsOn::main_loop, class ArgumentReader, class Operation>
void define_state_argument_command(CommandTable& table, const std::string& name,
                                   ArgumentReader argument, Operation operation) {
  define_command_on<where>(table, name, inputs(state_input<AppState>("state"), argument),
                           [operation](const std::shared_ptr<AppState>& state, const auto& value) {
                             return operation(*state, value);
                           });
}

}  // namespace mendrel::commands
