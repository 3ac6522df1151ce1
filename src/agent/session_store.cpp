/*
 * Turns a palette context into a workspace key, then lists, creates, moves or extends the stored
 * sessions that carry that key. The session operations work out their scope first, so an unusable
 * context fails before the file is touched. They then pass their edit as a callback to
 * change_agent_store, which locks, loads, runs the callback and saves. The callback's answer
 * steers the write: true saves, while false or an error leaves the file as it was.
 * load_agent_store and save_agent_store take no lock themselves.
 */
#include "agent/session_store.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "base/paths.h"
#include "base/read_file.h"
#include "base/text.h"
#include "base/uuid.h"
#include "database/database.h"
#include "workspace/disk_entries.h"

namespace mendrel::agent {
namespace {

constexpr std::size_t kMaxBrainstormKeyBytes = 512;

// Built on first use, which C++ makes thread-safe. The mutex is not recursive, so a change
// callback must not call change_agent_store or load_agent_store_locked.
std::mutex& agent_store_lock() {
  static std::mutex lock;
  return lock;
}

// Keeps an unreadable store under a name of its own before a new one replaces it.
Status set_aside_unreadable(const std::filesystem::path& path) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  auto aside = path;
  aside += ".unreadable-" + std::to_string(*now);
  // A failed rename is handed back, and change_agent_store then stops before saving, so the
  // unreadable file is not written over.
  if (auto moved = workspace::rename_no_replace(path, aside); !moved) return text_status(moved);
  std::cerr << "Mendrel could not read the agent store and kept it as " << path_to_string(aside)
            << std::endl;
  return {};
}

// Both the id and the workspace key must match, so knowing an id is not enough to reach a session
// of another workspace. The pointer leads into store.sessions and is valid only until that vector
// grows or shrinks.
Result<AgentStoredSession*> find_session(AgentStore& store, const std::string& id,
                                         const AgentWorkspaceScope& scope) {
  for (auto& session : store.sessions) {
    if (session.id == id && session.workspace_key == scope.workspace_key) return &session;
  }
  return fail("The Agent session does not belong to the active workspace.");
}

AgentConversation exchange_record(const AgentSendMessageRequest& request,
                                  const AgentTurnOutcome& outcome) {
  AgentConversation exchange;
  // Set before the parts are built, because the answer part's id is derived from it.
  exchange.id = "message-" + new_uuid();
  exchange.response_parts = outcome.response_parts;
  if (!outcome.answer.empty()) {
    // The answer becomes the last part, after the turn's steps: three steps and an answer give
    // four parts, and an empty answer adds none.
    exchange.response_parts.push_back(
        {{"content", outcome.answer}, {"id", "answer-part-" + exchange.id}, {"type", "text"}});
  }
  exchange.attachments = request.attachments;
  exchange.prompt = text::trim_whitespace(request.message);
  // Any model name other than "ultra" or "pro" is recorded as "lite".
  exchange.model = request.model == "ultra" || request.model == "pro" ? request.model : "lite";
  exchange.answer = outcome.answer;
  // Blank reasoning leaves the optional unset; other reasoning is stored untrimmed.
  if (!text::trim_whitespace(outcome.reasoning_content).empty()) {
    exchange.reasoning_content = outcome.reasoning_content;
  }
  exchange.status = "complete";
  exchange.tool_calls = outcome.tool_calls;
  exchange.web_search = request.web_search;
  return exchange;
}

}  // namespace

std::filesystem::path agent_store_path(const std::filesystem::path& database_path) {
  // "data/app.db" gives "data/agent/agent-store.json"; a bare "app.db" has no parent, so the
  // current folder is used.
  const auto folder =
      database_path.has_parent_path() ? database_path.parent_path() : std::filesystem::path(".");
  return folder / "agent" / "agent-store.json";
}

Result<LoadedAgentStore> load_agent_store(const std::filesystem::path& database_path) {
  const auto path = agent_store_path(database_path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return LoadedAgentStore{};
  auto text = read_whole_file(path);
  // A failed read is an error, not an empty store. Only text that was read but does not parse is
  // flagged unreadable, so a passing read failure cannot lead to the file being replaced.
  if (!text) return fail(text.error());
  auto store = json::read_text<AgentStore>(*text);
  if (!store) return LoadedAgentStore{{}, true};
  return LoadedAgentStore{std::move(*store), false};
}

Result<LoadedAgentStore> load_agent_store_locked(const std::filesystem::path& database_path) {
  std::lock_guard lock(agent_store_lock());
  return load_agent_store(database_path);
}

Status save_agent_store(const std::filesystem::path& database_path, const AgentStore& store) {
  const auto path = agent_store_path(database_path);
  std::error_code error;
  // The folder may not exist before the first save; one that already exists is no error.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return fail(io_error_text(error));
  return workspace::write_file_atomically(path, write_store_text(store) + "\n");
}

Status remove_interrupted_store_writes(const std::filesystem::path& database_path) {
  return workspace::remove_leftover_temporaries(agent_store_path(database_path));
}

Status change_agent_store(const std::filesystem::path& database_path,
                          const std::function<Result<bool>(AgentStore&)>& change) {
  // Held until the function returns, so the callback and the write see no other change made
  // through this function.
  std::lock_guard lock(agent_store_lock());
  auto loaded = load_agent_store(database_path);
  if (!loaded) return fail(loaded.error());
  auto changed = change(loaded->store);
  if (!changed) return fail(changed.error());
  if (!*changed) return {};
  // Reached only once the change has succeeded and wants a write; until then an unreadable file
  // stays under its own name.
  if (loaded->unreadable) {
    if (auto kept = set_aside_unreadable(agent_store_path(database_path)); !kept) return kept;
  }
  return save_agent_store(database_path, loaded->store);
}

std::string normalize_workspace_type(const std::optional<std::string>& type) {
  // An absent optional equals neither literal, so the dereference happens only when a value is
  // present.
  if (type == "database" || type == "filesystem") return *type;
  return "none";
}

Result<AgentWorkspaceScope> agent_session_scope(const std::optional<AgentRuntimeContext>& given) {
  // Gives the reference something to bind to when no context was sent; its unset fields then lead
  // to the "none" type.
  static const AgentRuntimeContext none;
  const AgentRuntimeContext& context = given ? *given : none;
  const std::string type = normalize_workspace_type(context.workspace_type);
  if (type == "none") {
    const std::string key = text::trim_whitespace(context.brainstorm_session_key.value_or(""));
    // The length is taken in bytes after trimming. " abc " gives "brainstorm:abc", while an empty
    // key, one of 513 bytes or one holding a NUL falls back to the shared "brainstorm" scope.
    if (key.empty() || key.size() > kMaxBrainstormKeyBytes || key.find('\0') != std::string::npos) {
      return AgentWorkspaceScope{"brainstorm", type, std::nullopt};
    }
    return AgentWorkspaceScope{"brainstorm:" + key, type, std::nullopt};
  }
  std::string root = text::trim_whitespace(context.workspace_root_path.value_or(""));
  if (root.empty()) return fail("An active workspace root is required for Agent sessions.");
  if (type == "filesystem") {
    // Different spellings of one folder should give one key. If the path cannot be resolved, the
    // trimmed text serves as it is; database roots are never resolved.
    if (auto canonical = canonicalize_path(root)) root = path_to_string(*canonical);
  }
  return AgentWorkspaceScope{type + ":" + root, type, root};
}

// Returns copies, so agent_list_sessions can move out of them without emptying the sessions in the
// store.
std::vector<AgentStoredSession> select_scope_sessions(
    const std::vector<AgentStoredSession>& sessions, const AgentWorkspaceScope& scope) {
  std::vector<AgentStoredSession> selected;
  for (const auto& session : sessions) {
    if (session.workspace_key == scope.workspace_key) selected.push_back(session);
  }
  std::ranges::stable_sort(selected, {}, &AgentStoredSession::created_at);
  return selected;
}

Result<AgentStoredSession> create_agent_session_record(AgentStore& store,
                                                       const AgentWorkspaceScope& scope) {
  auto now = now_millis();
  if (!now) return fail(now.error());
  // Counted before the new session is added: with two sessions in the scope, the next is "Session
  // 3".
  const auto count =
      std::ranges::count(store.sessions, scope.workspace_key, &AgentStoredSession::workspace_key);
  AgentStoredSession session;
  session.created_at = *now;
  session.id = "session-" + new_uuid();
  session.name = "Session " + std::to_string(count + 1);
  session.updated_at = *now;
  session.workspace_key = scope.workspace_key;
  session.workspace_root_path = scope.workspace_root_path;
  session.workspace_type = scope.workspace_type;
  store.sessions.push_back(session);
  return session;
}

AgentSessionView session_view(AgentStoredSession session) {
  return {std::move(session.id), std::move(session.messages), std::move(session.name)};
}

Result<std::vector<AgentSessionView>> agent_list_sessions(
    const AppState& state, const std::optional<AgentRuntimeContext>& context) {
  auto scope = agent_session_scope(context);
  if (!scope) return fail(scope.error());
  std::vector<AgentSessionView> answer;
  auto done = change_agent_store(state.database_path, [&](AgentStore& store) -> Result<bool> {
    auto selected = select_scope_sessions(store.sessions, *scope);
    if (!selected.empty()) {
      for (auto& session : selected) answer.push_back(session_view(std::move(session)));
      // Nothing was edited, so a plain listing does not rewrite the file. Only a scope without
      // sessions gets a first one, which means a successful list is never empty.
      return false;
    }
    auto created = create_agent_session_record(store, *scope);
    if (!created) return fail(created.error());
    answer.push_back(session_view(std::move(*created)));
    return true;
  });
  if (!done) return fail(done.error());
  return answer;
}

Result<AgentSessionView> agent_create_session(const AppState& state,
                                              const std::optional<AgentRuntimeContext>& context) {
  auto scope = agent_session_scope(context);
  if (!scope) return fail(scope.error());
  AgentSessionView answer;
  auto done = change_agent_store(state.database_path, [&](AgentStore& store) -> Result<bool> {
    auto created = create_agent_session_record(store, *scope);
    if (!created) return fail(created.error());
    answer = session_view(std::move(*created));
    return true;
  });
  if (!done) return fail(done.error());
  return answer;
}

Result<Json> agent_inherit_sessions(const AppState& state,
                                    const std::optional<AgentRuntimeContext>& source_context,
                                    const std::optional<AgentRuntimeContext>& target_context) {
  auto source = agent_session_scope(source_context);
  if (!source) return fail(source.error());
  auto target = agent_session_scope(target_context);
  if (!target) return fail(target.error());
  // With the source standalone and the target not, the two keys always differ, so no session is
  // moved onto its own scope.
  if (source->workspace_type != "none") {
    return fail("Only standalone brainstorm Agent sessions can be inherited.");
  }
  if (target->workspace_type == "none") {
    return fail("A saved workspace root is required to inherit Agent sessions.");
  }
  std::int64_t moved = 0;
  auto done = change_agent_store(state.database_path, [&](AgentStore& store) -> Result<bool> {
    // Read once, so all sessions moved together share one update time. Names and creation times
    // are kept, and a scope may therefore hold two sessions called "Session 1".
    auto now = now_millis();
    if (!now) return fail(now.error());
    for (auto& session : store.sessions) {
      if (session.workspace_key != source->workspace_key) continue;
      session.workspace_key = target->workspace_key;
      session.workspace_type = target->workspace_type;
      session.workspace_root_path = target->workspace_root_path;
      session.updated_at = *now;
      ++moved;
    }
    // With no match the file is left alone and the caller receives a count of 0.
    return moved > 0;
  });
  if (!done) return fail(done.error());
  return Json{{"movedSessions", moved}};
}

Status append_agent_exchange(const AppState& state, const AgentSendMessageRequest& request,
                             const AgentTurnOutcome& outcome) {
  auto scope = agent_session_scope(request.context);
  if (!scope) return fail(scope.error());
  return change_agent_store(state.database_path, [&](AgentStore& store) -> Result<bool> {
    // The scope comes from the request's context, so a session moved to another workspace during
    // the turn is no longer found under the old one.
    auto session = find_session(store, request.session_id, *scope);
    if (!session) return fail(session.error());
    (*session)->messages.push_back(exchange_record(request, outcome));
    // A clock failure here also drops the exchange just added, since the error discards the loaded
    // store unsaved.
    auto now = now_millis();
    if (!now) return fail(now.error());
    (*session)->updated_at = *now;
    return true;
  });
}

}  // namespace mendrel::agent
