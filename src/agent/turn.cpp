/*
 * Runs one agent turn as a loop: the messages go to the model, the tools it calls are run, their
 * results are appended, and the model is asked again until it replies without tool calls.
 * messages_ is the conversation the model sees, while outcome_ gathers what the caller receives.
 * With a sink, each step is also sent out as events, and the cancel flag is read between steps.
 * Cancelling is not an error: it yields an outcome with an empty answer and whatever was gathered
 * so far.
 */
#include "agent/turn.h"

#include "agent/chat_exchange.h"
#include "agent/timeline.h"
#include "agent/tools/dispatch.h"
#include "agent/turn_messages.h"
#include "base/text.h"
#include "base/uuid.h"
#include "database/database.h"
#include "workspace/snapshot.h"

namespace mendrel::agent {
namespace {

// The state of one turn while it runs. A step answers false when it saw the cancel flag.
class Turn {
 public:
  Turn(const AppState& state, const AgentSendMessageRequest& request,
       const AgentModelConfig& config, const AgentTools& tools, AgentEventSink* sink)
      : state_(state), request_(request), config_(config), tools_(tools), sink_(sink) {}

  Result<AgentTurnOutcome> run() {
    auto opening = build_turn_messages(state_, request_);
    if (!opening) return fail(opening.error());
    messages_ = std::move(*opening);
    auto endpoint = chat_completions_endpoint(config_.base_url);
    if (!endpoint) return fail(endpoint.error());

    // The last permitted request must bring the answer: if it calls tools again, they are still
    // run, and then the turn fails.
    for (int request = 1; request <= kMaxModelRequests; ++request) {
      // The model request is not given the cancel flag, so a cancel during it is noticed only
      // after it returns.
      if (cancelled()) return cancelled_outcome();
      auto reply = send_chat_completion(*endpoint, config_, messages_, tools_.definitions);
      if (!reply) return fail(reply.error());
      const std::string reasoning = reply_reasoning_text(*reply);
      if (!text::trim_whitespace(reasoning).empty() && !reasoning_step(reasoning)) {
        return cancelled_outcome();
      }
      // Text that comes along with tool calls is not an answer; it goes back to the model in the
      // assistant message alone.
      if (reply->tool_calls.empty()) return final_answer(*reply);
      // Must precede the tool results: the chat format expects each tool message to follow the
      // assistant message that holds its call id.
      messages_.push_back(assistant_message(*reply, reasoning));
      for (const auto& call : reply->tool_calls) {
        if (!tool_step(call)) return cancelled_outcome();
      }
    }
    return fail("Agent loop exceeded " + std::to_string(kMaxModelRequests) + " tool iterations.");
  }

 private:
  // Without a sink a turn cannot be cancelled.
  bool cancelled() const { return sink_ != nullptr && sink_->cancelled->load(); }

  void emit(Json payload) {
    if (sink_ == nullptr) return;
    payload["model"] = config_.model;
    payload["sessionId"] = request_.session_id;
    emit_agent_event(*sink_->app, sink_->request_id, std::move(payload));
  }

  bool reasoning_step(const std::string& reasoning) {
    if (!outcome_.reasoning_content.empty()) outcome_.reasoning_content += "\n";
    // Gathered before the cancel check, so a turn cancelled here still returns this reasoning,
    // though no event or response part shows it.
    outcome_.reasoning_content += reasoning;
    // One id serves both events, which marks them as two states of the same item.
    const std::string id = "tool-thinking-" + new_uuid();
    const Json done = reasoning_timeline_item(id, reasoning, "success");
    if (cancelled()) return false;
    emit({{"type", "thinking"}, {"thinking", reasoning_timeline_item(id, reasoning, "running")}});
    emit({{"type", "thinking"}, {"thinking", done}});
    outcome_.response_parts.push_back(agent_response_part("thinking", done));
    return true;
  }

  Result<AgentTurnOutcome> final_answer(const ChatCompletionMessage& reply) {
    const std::string content = reply.content.value_or("");
    if (text::trim_whitespace(content).empty()) {
      return fail("Mendrel Agent returned an empty response.");
    }
    if (sink_ != nullptr) {
      // Checked before the buffer is touched, so a cancelled turn adds no answer text to it.
      if (cancelled()) return cancelled_outcome();
      *sink_->answer_buffer += content;
      emit({{"type", "delta"}, {"content", content}});
    }
    outcome_.answer = content;
    // outcome_ is a member, so it would be copied without the explicit move. It is spent
    // afterwards, which is why a Turn runs once.
    return std::move(outcome_);
  }

  static Json assistant_message(const ChatCompletionMessage& reply, const std::string& reasoning) {
    Json calls = Json::array();
    for (const auto& call : reply.tool_calls) calls.push_back(Json(call));
    // A reply without text is recorded as null, which stays distinct from an empty string.
    Json message = {{"role", "assistant"},
                    {"content", reply.content ? Json(*reply.content) : Json(nullptr)},
                    {"tool_calls", std::move(calls)}};
    if (!text::trim_whitespace(reasoning).empty()) message["reasoning_content"] = reasoning;
    return message;
  }

  bool tool_step(const ChatToolCall& call) {
    if (cancelled()) return false;
    emit({{"type", "tool_call"}, {"toolCall", running_tool_item(call)}});
    AgentToolOutcome result = tools_.execute(state_, request_.context, call);
    // A cancel during the call drops its result from the events and the outcome, but does not undo
    // what the tool has done.
    if (cancelled()) return false;
    emit({{"type", "tool_call"}, {"toolCall", result.timeline_item}});
    if (sink_ != nullptr && !result.error && tools::tool_changes_files(call.function.name)) {
      // The tree follows the agent's edits; a snapshot that cannot be built is skipped.
      if (auto snapshot = workspace::build_workspace_tree(state_)) {
        sink_->app->emit("workspace:changed", Json(std::move(*snapshot)));
      }
    }
    outcome_.tool_calls.push_back(result.timeline_item);
    outcome_.response_parts.push_back(agent_response_part("tool", result.timeline_item));
    const Json error = result.error ? Json(*result.error) : Json(nullptr);
    // A failed tool does not end the turn: the model gets both keys, with error null on success,
    // and can react. The result is moved out here, so nothing may read it afterwards.
    messages_.push_back({{"role", "tool"},
                         {"tool_call_id", call.id},
                         {"content", json::write_compact({{"error", error},
                                                          {"result", std::move(result.result)}})}});
    return true;
  }

  AgentTurnOutcome cancelled_outcome() {
    // Tool calls, response parts and reasoning gathered so far are kept.
    outcome_.answer.clear();
    return std::move(outcome_);
  }

  // The references are borrowed from run_agent_turn's caller and must outlive the run.
  const AppState& state_;
  const AgentSendMessageRequest& request_;
  const AgentModelConfig& config_;
  const AgentTools& tools_;
  AgentEventSink* sink_;
  Json messages_;
  AgentTurnOutcome outcome_;
};

}  // namespace

void emit_agent_event(platform::App& app, const std::string& request_id, Json payload) {
  payload["requestId"] = request_id;
  app.emit("agent:message-event", payload);
}

Json agent_response_part(const std::string& kind, const Json& item) {
  const auto id = item.find("id");
  // An item whose id is missing or not text takes the kind as its id, for example "tool".
  return {{"id", id != item.end() && id->is_string() ? *id : Json(kind)},
          {"item", item},
          {"type", kind}};
}

Result<AgentTurnOutcome> run_agent_turn(const AppState& state,
                                        const AgentSendMessageRequest& request,
                                        const AgentModelConfig& config, const AgentTools& tools,
                                        AgentEventSink* sink) {
  return Turn(state, request, config, tools, sink).run();
}

}  // namespace mendrel::agent
