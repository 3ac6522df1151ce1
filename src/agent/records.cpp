#include "agent/records.h"

namespace mendrel::agent {
namespace {

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

template <class T>
Json array_of(const std::vector<T>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(to_json(item));
  return array;
}

Json array_of(const std::vector<Json>& items) {
  return Json(items);
}

}  // namespace

Status read_json(const json::Node& node, AgentRuntimeContext& out) {
  return json::RecordReader("AgentRuntimeContext")
      .optional("brainstormSessionKey", out.brainstorm_session_key)
      .optional("currentFilePath", out.current_file_path)
      .optional("selectedText", out.selected_text)
      .optional("workspaceRootPath", out.workspace_root_path)
      .optional("workspaceType", out.workspace_type)
      .read(node);
}

Status read_json(const json::Node& node, AgentAttachmentSummary& out) {
  return json::RecordReader("AgentAttachmentSummary")
      .required("mimeType", out.mime_type)
      .required("name", out.name)
      .required("status", out.status)
      .read(node);
}

Status read_json(const json::Node& node, AgentSendMessageRequest& out) {
  return json::RecordReader("AgentSendMessageRequest")
      .defaulted("attachments", out.attachments, std::vector<AgentAttachmentSummary>{})
      .optional("context", out.context)
      .required("message", out.message)
      .required("model", out.model)
      .required("sessionId", out.session_id)
      .defaulted("webSearch", out.web_search, false)
      .read(node);
}

Status read_json(const json::Node& node, AgentConversation& out) {
  return json::RecordReader("AgentConversation")
      .required("answer", out.answer)
      .required("attachments", out.attachments)
      .required("id", out.id)
      .required("model", out.model)
      .required("prompt", out.prompt)
      .optional("reasoningContent", out.reasoning_content)
      .defaulted("responseParts", out.response_parts, std::vector<Json>{})
      .required("status", out.status)
      .defaulted("toolCalls", out.tool_calls, std::vector<Json>{})
      .required("webSearch", out.web_search)
      .read(node);
}

Status read_json(const json::Node& node, AgentStoredSession& out) {
  return json::RecordReader("AgentStoredSession")
      .required("createdAt", out.created_at)
      .required("id", out.id)
      .required("messages", out.messages)
      .required("name", out.name)
      .required("updatedAt", out.updated_at)
      .required("workspaceKey", out.workspace_key)
      .optional("workspaceRootPath", out.workspace_root_path)
      .required("workspaceType", out.workspace_type)
      .read(node);
}

Status read_json(const json::Node& node, AgentStore& out) {
  return json::RecordReader("AgentStore").required("sessions", out.sessions).read(node);
}

Json to_json(const AgentRuntimeContext& context) {
  return {{"brainstormSessionKey", optional_text(context.brainstorm_session_key)},
          {"currentFilePath", optional_text(context.current_file_path)},
          {"selectedText", optional_text(context.selected_text)},
          {"workspaceRootPath", optional_text(context.workspace_root_path)},
          {"workspaceType", optional_text(context.workspace_type)}};
}

Json to_json(const AgentAttachmentSummary& attachment) {
  return {
      {"mimeType", attachment.mime_type}, {"name", attachment.name}, {"status", attachment.status}};
}

Json to_json(const AgentConversation& exchange) {
  Json value = {{"answer", exchange.answer},
                {"attachments", array_of(exchange.attachments)},
                {"id", exchange.id},
                {"model", exchange.model},
                {"prompt", exchange.prompt},
                {"responseParts", array_of(exchange.response_parts)},
                {"status", exchange.status},
                {"toolCalls", array_of(exchange.tool_calls)},
                {"webSearch", exchange.web_search}};
  if (exchange.reasoning_content) value["reasoningContent"] = *exchange.reasoning_content;
  return value;
}

Json to_json(const AgentStoredSession& session) {
  return {{"createdAt", session.created_at},
          {"id", session.id},
          {"messages", array_of(session.messages)},
          {"name", session.name},
          {"updatedAt", session.updated_at},
          {"workspaceKey", session.workspace_key},
          {"workspaceRootPath", optional_text(session.workspace_root_path)},
          {"workspaceType", session.workspace_type}};
}

Json to_json(const AgentStore& store) {
  return {{"sessions", array_of(store.sessions)}};
}

std::string write_store_text(const AgentStore& store) {
  return json::write_pretty(to_json(store));
}

}  // namespace mendrel::agent
