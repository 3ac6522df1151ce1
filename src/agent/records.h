// The agent's records exchanged with the page and kept in "agent-store.json": the
// runtime context, the message request with its attachment summaries, and the store
// with its sessions and exchanges. Each names its keys once, for reading and for
// writing (Json(record)); written objects keep their keys in ascending byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"

namespace mendrel::agent {

using Json = json::Json;

// Where the user is when a palette call is made.
struct AgentRuntimeContext {
  std::optional<std::string> brainstorm_session_key;
  std::optional<std::string> current_file_path;
  std::optional<std::string> selected_text;
  std::optional<std::string> workspace_root_path;
  std::optional<std::string> workspace_type;

  static constexpr auto json_fields() {
    using R = AgentRuntimeContext;
    return json::record("AgentRuntimeContext",
                        json::nullable("brainstormSessionKey", &R::brainstorm_session_key),
                        json::nullable("currentFilePath", &R::current_file_path),
                        json::nullable("selectedText", &R::selected_text),
                        json::nullable("workspaceRootPath", &R::workspace_root_path),
                        json::nullable("workspaceType", &R::workspace_type));
  }
};

struct AgentAttachmentSummary {
  std::string mime_type;
  std::string name;
  std::string status;

  static constexpr auto json_fields() {
    using R = AgentAttachmentSummary;
    return json::record("AgentAttachmentSummary", json::required("mimeType", &R::mime_type),
                        json::required("name", &R::name), json::required("status", &R::status));
  }
};

// One chat message from the palette.
struct AgentSendMessageRequest {
  std::vector<AgentAttachmentSummary> attachments;
  std::optional<AgentRuntimeContext> context;
  std::string message;
  std::string model;
  std::string session_id;
  bool web_search = false;

  static constexpr auto json_fields() {
    using R = AgentSendMessageRequest;
    return json::record("AgentSendMessageRequest", json::defaulted("attachments", &R::attachments),
                        json::optional("context", &R::context),
                        json::required("message", &R::message), json::required("model", &R::model),
                        json::required("sessionId", &R::session_id),
                        json::defaulted("webSearch", &R::web_search));
  }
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

  static constexpr auto json_fields() {
    using R = AgentConversation;
    return json::record(
        "AgentConversation", json::required("answer", &R::answer),
        json::required("attachments", &R::attachments), json::required("id", &R::id),
        json::required("model", &R::model), json::required("prompt", &R::prompt),
        json::optional("reasoningContent", &R::reasoning_content),
        json::defaulted("responseParts", &R::response_parts), json::required("status", &R::status),
        json::defaulted("toolCalls", &R::tool_calls), json::required("webSearch", &R::web_search));
  }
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

  static constexpr auto json_fields() {
    using R = AgentStoredSession;
    return json::record("AgentStoredSession", json::required("createdAt", &R::created_at),
                        json::required("id", &R::id), json::required("messages", &R::messages),
                        json::required("name", &R::name),
                        json::required("updatedAt", &R::updated_at),
                        json::required("workspaceKey", &R::workspace_key),
                        json::nullable("workspaceRootPath", &R::workspace_root_path),
                        json::required("workspaceType", &R::workspace_type));
  }
};

struct AgentStore {
  std::vector<AgentStoredSession> sessions;

  static constexpr auto json_fields() {
    using R = AgentStore;
    return json::record("AgentStore", json::required("sessions", &R::sessions));
  }
};

// What a turn that ended without error gives back to be stored.
struct AgentTurnOutcome {
  std::string answer;
  std::string reasoning_content;     // the replies' reasoning, joined by line feeds
  std::vector<Json> response_parts;  // {id, item, type} per step, in order
  std::vector<Json> tool_calls;      // the finished timeline item of every tool call
};

// The store file's text: pretty JSON with a two-space indent.
std::string write_store_text(const AgentStore& store);

}  // namespace mendrel::agent
