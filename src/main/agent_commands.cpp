// The agent's commands: its sessions per workspace scope, and chat messages, streamed
// on a worker of their own or answered at once.
#include "agent/message_stream.h"
#include "agent/session_store.h"
#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

using agent::AgentStreamState;
using StatePtr = std::shared_ptr<AppState>;
using StreamsPtr = std::shared_ptr<AgentStreamState>;

auto list_sessions(const StatePtr& state, const std::optional<Json>& context) {
  return agent::agent_list_sessions(*state, context);
}

auto create_session(const StatePtr& state, const std::optional<Json>& context) {
  return agent::agent_create_session(*state, context);
}

Result<Json> inherit_sessions(const StatePtr& state, const std::optional<Json>& source,
                              const std::optional<Json>& target) {
  return agent::agent_inherit_sessions(*state, source, target);
}

Status start_stream(platform::App* app, const StatePtr& state, const StreamsPtr& streams,
                    const std::string& request_id, Json payload) {
  return agent::start_agent_message_stream(*app, *state, streams, request_id, std::move(payload));
}

void cancel_stream(const StreamsPtr& streams, const std::string& request_id) {
  agent::cancel_agent_message_stream(*streams, request_id);
}

Result<Json> send_message(const StatePtr& state, const Json& payload) {
  return agent::agent_send_message(*state, payload);
}

}  // namespace

void register_agent_commands(CommandTable& table) {
  const auto state = state_input<AppState>("state");
  const auto streams = state_input<AgentStreamState>("agentState");
  define_command(table, "agent_list_sessions", inputs(state, optional_json_arg("context")),
                 list_sessions);
  define_command(table, "agent_create_session", inputs(state, optional_json_arg("context")),
                 create_session);
  define_command(
      table, "agent_inherit_sessions",
      inputs(state, optional_json_arg("sourceContext"), optional_json_arg("targetContext")),
      inherit_sessions);
  define_command(table, "agent_start_message_stream",
                 inputs(app_handle(), state, streams, string_arg("requestId"), json_arg("payload")),
                 start_stream);
  define_command(table, "agent_cancel_message_stream", inputs(streams, string_arg("requestId")),
                 cancel_stream);
  define_command(table, "agent_send_message", inputs(state, json_arg("payload")), send_message);
}

}  // namespace mendrel::commands
