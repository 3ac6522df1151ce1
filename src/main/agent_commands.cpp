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

using Context = std::optional<agent::AgentRuntimeContext>;

auto list_sessions(const StatePtr& state, const Context& context) {
  return agent::agent_list_sessions(*state, context);
}

auto create_session(const StatePtr& state, const Context& context) {
  return agent::agent_create_session(*state, context);
}

Result<Json> inherit_sessions(const StatePtr& state, const Context& source, const Context& target) {
  return agent::agent_inherit_sessions(*state, source, target);
}

Status start_stream(platform::App* app, const StatePtr& state, const StreamsPtr& streams,
                    const std::string& request_id, agent::AgentStreamPayload payload) {
  return agent::start_agent_message_stream(*app, *state, streams, request_id, std::move(payload));
}

void cancel_stream(const StreamsPtr& streams, const std::string& request_id) {
  agent::cancel_agent_message_stream(*streams, request_id);
}

Result<Json> send_message(const StatePtr& state, const agent::AgentSendMessageRequest& request) {
  return agent::agent_send_message(*state, request);
}

}  // namespace

void register_agent_commands(CommandTable& table) {
  const auto state = state_input<AppState>("state");
  const auto streams = state_input<AgentStreamState>("agentState");
  const auto context = optional_record_arg<agent::AgentRuntimeContext>;
  define_command(table, "agent_list_sessions", inputs(state, context("context")), list_sessions);
  define_command(table, "agent_create_session", inputs(state, context("context")), create_session);
  define_command(table, "agent_inherit_sessions",
                 inputs(state, context("sourceContext"), context("targetContext")),
                 inherit_sessions);
  // A payload that is no valid request is reported by the stream's worker as an event.
  define_command(table, "agent_start_message_stream",
                 inputs(app_handle(), state, streams, string_arg("requestId"),
                        record_arg<agent::AgentStreamPayload>("payload")),
                 start_stream);
  define_command(table, "agent_cancel_message_stream", inputs(streams, string_arg("requestId")),
                 cancel_stream);
  // The whole turn waits on the model and the tools.
  define_worker_command(table, "agent_send_message",
                        inputs(state, record_arg<agent::AgentSendMessageRequest>("payload")),
                        send_message);
}

}  // namespace mendrel::commands
