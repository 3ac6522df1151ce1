// The messages a turn starts from: the system prompt, the session's last 12
// exchanges replayed, and the user's new message, each user message wrapped in the
// blocks that carry the runtime context, selection, attachments and web search.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "agent/records.h"
#include "database/database.h"

namespace mendrel::agent {

inline constexpr std::size_t kReplayedExchanges = 12;

// The runtime context as the prompt shows it.
struct RuntimeContextValues {
  std::string current_file_path;    // "No active file" when none
  std::string workspace_root_path;  // "No active workspace" when none
  std::string workspace_type;       // "database", "filesystem" or "none"
  std::string selected_text;        // trimmed; empty when none
};

RuntimeContextValues runtime_context_values(const std::optional<AgentRuntimeContext>& context);

// `local_time` is written as an ISO 8601 date and time with the local offset.
std::string agent_system_prompt(const RuntimeContextValues& values, std::time_t local_time);

std::string build_agent_user_content(const std::string& prompt,
                                     const std::optional<AgentRuntimeContext>& context,
                                     const std::vector<AgentAttachmentSummary>& attachments,
                                     bool web_search);

std::vector<std::string> format_attachment_lines(
    const std::vector<AgentAttachmentSummary>& attachments);

// The opening list; fails only with the scope's or the store's error.
Result<Json> build_turn_messages(const AppState& state, const AgentSendMessageRequest& request);

}  // namespace mendrel::agent
