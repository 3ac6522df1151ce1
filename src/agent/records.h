// The agent's records exchanged with the page and kept in "agent-store.json": the
// runtime context, the message request with its attachment summaries, and the store
// with its sessions and exchanges. Readers follow the JSON reader's record rules;
// writers build objects, whose keys then stand in ascending byte order, which for
// every record here is also the declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"

namespace mendrel::agent {

using Json = json::Json;

// Where the user is when a palette call is made.
struct AgentRuntimeContext {
  std::optional<std::string> brainstorm_session_key;
  std::optional<std::string> current_file_path;
  std::optional<std::string> selected_text;
  std::optional<std::string> workspace_root_path;
  std::optional<std::string> workspace_type;
};

struct AgentAttachmentSummary {
  std::string mime_type;
  std::string name;
  std::string status;
};

// One chat message from the palette.
struct AgentSendMessageRequest {
  std::vector<AgentAttachmentSummary> attachments;
  std::optional<AgentRuntimeContext> context;
  std::string message;
  std::string model;
  std::string session_id;
  bool web_search = false;
};

// One finished exchange of a session.
struct AgentConversation {
  std::string answer;
  std::vector<AgentAttachmentSummary> attachments;
  std::string id;
  std::string model;
  std::string prompt;
  std::optional<std::string> reasoning_content;  // the key is left out when none
  std::vector<Json> response_parts;
  std::string status;
  std::vector<Json> tool_calls;
  bool web_search = false;
};

struct AgentStoredSession {
  std::int64_t created_at = 0;
  std::string id;
  std::vector<AgentConversation> messages;
  std::string name;
  std::int64_t updated_at = 0;
  std::string workspace_key;
  std::optional<std::string> workspace_root_path;  // written as null when none
  std::string workspace_type;
};

struct AgentStore {
  std::vector<AgentStoredSession> sessions;
};

// What a turn that ended without error gives back to be stored.
struct AgentTurnOutcome {
  std::string answer;
  std::string reasoning_content;     // the replies' reasoning, joined by line feeds
  std::vector<Json> response_parts;  // {id, item, type} per step, in order
  std::vector<Json> tool_calls;      // the finished timeline item of every tool call
};

Status read_json(const json::Node& node, AgentRuntimeContext& out);
Status read_json(const json::Node& node, AgentAttachmentSummary& out);
Status read_json(const json::Node& node, AgentSendMessageRequest& out);
Status read_json(const json::Node& node, AgentConversation& out);
Status read_json(const json::Node& node, AgentStoredSession& out);
Status read_json(const json::Node& node, AgentStore& out);

Json to_json(const AgentRuntimeContext& context);  // all five keys, null for none
Json to_json(const AgentAttachmentSummary& attachment);
Json to_json(const AgentConversation& exchange);
Json to_json(const AgentStoredSession& session);
Json to_json(const AgentStore& store);

// The store file's text: pretty JSON with a two-space indent.
std::string write_store_text(const AgentStore& store);

}  // namespace mendrel::agent
