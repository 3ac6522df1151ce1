// The agent's chat sessions, kept per workspace scope in "agent/agent-store.json"
// beside the database file. Every load-change-write of the file holds one
// process-wide lock from before the load to after the write, and the file is
// replaced whole through a temporary file. A store that exists but cannot be read
// as one counts as empty; before anything is written over it, it is set aside as
// "agent-store.json.unreadable-{millis}" and reported, never lost.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/records.h"
#include "database/database.h"

namespace mendrel::agent {

// The sessions a palette call sees: "brainstorm", "brainstorm:{key}",
// "filesystem:{root}" or "database:{root}".
struct AgentWorkspaceScope {
  std::string workspace_key;
  std::string workspace_type;  // "none", "filesystem" or "database"
  std::optional<std::string> workspace_root_path;
};

std::filesystem::path agent_store_path(const std::filesystem::path& database_path);

// A missing file is an empty store; unreadable content too (`unreadable` is then set).
struct LoadedAgentStore {
  AgentStore store;
  bool unreadable = false;
};
Result<LoadedAgentStore> load_agent_store(const std::filesystem::path& database_path);
// The same, holding the store's lock while it reads.
Result<LoadedAgentStore> load_agent_store_locked(const std::filesystem::path& database_path);
Status save_agent_store(const std::filesystem::path& database_path, const AgentStore& store);
// Removes what writes of the store cut short by a crash or a kill left beside it; run at
// start, before anything writes the store.
Status remove_interrupted_store_writes(const std::filesystem::path& database_path);

// Loads the store under the lock, lets `change` edit it and writes it back when
// `change` answers true; its error stops everything before the write.
Status change_agent_store(const std::filesystem::path& database_path,
                          const std::function<Result<bool>(AgentStore&)>& change);

// "database" and "filesystem" pass exactly; anything else is "none".
std::string normalize_workspace_type(const std::optional<std::string>& type);
// From the palette's context (none: no workspace).
Result<AgentWorkspaceScope> agent_session_scope(const std::optional<AgentRuntimeContext>& context);

// The scope's sessions by ascending creation time, ties in file order.
std::vector<AgentStoredSession> select_scope_sessions(
    const std::vector<AgentStoredSession>& sessions, const AgentWorkspaceScope& scope);
// "Session {n}", appended to the store in memory; fails only when the clock does.
Result<AgentStoredSession> create_agent_session_record(AgentStore& store,
                                                       const AgentWorkspaceScope& scope);

// A session as the palette shows it.
struct AgentSessionView {
  std::string id;
  std::vector<AgentConversation> messages;
  std::string name;

  static constexpr auto json_fields() {
    using R = AgentSessionView;
    return json::record("AgentSession", json::required("id", &R::id),
                        json::required("messages", &R::messages), json::required("name", &R::name));
  }
};
AgentSessionView session_view(AgentStoredSession session);

Result<std::vector<AgentSessionView>> agent_list_sessions(
    const AppState& state, const std::optional<AgentRuntimeContext>& context);
Result<AgentSessionView> agent_create_session(const AppState& state,
                                              const std::optional<AgentRuntimeContext>& context);
// Moves a brainstorm's sessions to a workspace scope: {"movedSessions": n}.
Result<Json> agent_inherit_sessions(const AppState& state,
                                    const std::optional<AgentRuntimeContext>& source,
                                    const std::optional<AgentRuntimeContext>& target);
// Stores one finished exchange in the request's session.
Status append_agent_exchange(const AppState& state, const AgentSendMessageRequest& request,
                             const AgentTurnOutcome& outcome);

}  // namespace mendrel::agent
