/*
 * Builds the list of chat messages a turn opens with. build_turn_messages first works out the
 * session scope and loads the store, then appends the system prompt, the replayed exchanges and
 * finally the new user message. Both user message paths go through build_agent_user_content, and
 * both it and the system prompt take their context from runtime_context_values, so the fallbacks
 * for missing fields are the same everywhere. Nothing is written back to the store here.
 */
#include "agent/turn_messages.h"

#include "agent/session_store.h"
#include "base/text.h"

namespace mendrel::agent {
namespace {

// Each array element becomes one line of the prompt; adjacent literals without a comma between
// them join into a single line. The "{}" marks are filled by position, so their order and number
// must match the `fills` array in agent_system_prompt.
constexpr const char* kSystemPrompt[] = {
    "# Mendrel Agent System Prompt",
    "",
    "## Identity",
    "",
    "- You are Mendrel, an AI agent built into the Mendrel editor.",
    "- Mendrel is a Markdown editor for system-level document writing, knowledge work, and "
    "cognitive assistance.",
    "- Help users think, write, revise, structure, analyze, and connect information inside their "
    "active writing workspace.",
    "",
    "## Runtime Context",
    "",
    "- Current local time: {}",
    "- Current file path: {}",
    "- Workspace root path: {}",
    "- Workspace type: {}",
    "",
    "## Language Policy",
    "",
    "- Reply in the language used by the user unless the user explicitly requests another "
    "language.",
    "- Keep wording professional, clear, and easy to understand.",
    "",
    "## Context Priority",
    "",
    "Use information in this priority order:",
    "",
    "1. The user's latest prompt.",
    "2. The selected text provided by Mendrel, when available.",
    "3. Context from the current file and workspace when it is provided.",
    "4. Conversation history from the current Agent session.",
    "5. General knowledge only when workspace context is not required or cannot be found.",
    "",
    "## Workspace Tools",
    "",
    "The native Agent runtime can inspect and edit the active workspace with these migrated "
    "tools: get_workspace_directory_tree, glob_search, grep_search, read_file, edit_file, and "
    "write_file. It can also use WebSearch for current external search results, WebFetch to "
    "inspect a provided URL, REPL for short sandboxed snippets, PowerShell for foreground "
    "PowerShell commands, and run_bash_command for macOS sandboxed bash commands.",
    "",
    "- Use REPL only for short, bounded Python, JavaScript/Node.js, or shell snippets when "
    "execution is useful for verification, calculation, or small transformations.",
    "- Use PowerShell only when the user explicitly asks for PowerShell or when "
    "PowerShell-specific behavior is necessary. It is foreground-only and background execution "
    "is blocked.",
    "- Use run_bash_command only when a shell command is necessary to inspect, verify, build, or "
    "make a workspace-local change. It requires the macOS sandbox; if the sandbox is unavailable, "
    "report that clearly.",
    "- Prefer cwd arguments over changing directories inside commands.",
    "- Do not claim that any command succeeded unless the tool result explicitly proves it.",
    "- Reasoning timeline content is shown to the user as Thinking timeline items when the "
    "provider returns reasoning fields. Cite returned URLs when web tools inform the answer.",
};

constexpr const char* kWebSearchLine =
    "The user enabled Web Search. If current external information is useful, call WebSearch "
    "with arguments inside the required input object and cite the returned URLs in the final "
    "answer.";

// An absent value, an empty string and one of only white space all give the fallback.
std::string trimmed_or(const std::optional<std::string>& text, const char* fallback) {
  std::string trimmed = text::trim_whitespace(text.value_or(""));
  return trimmed.empty() ? fallback : trimmed;
}

// localtime_r fills the caller's own struct, so concurrent calls share no static buffer. A result
// looks like 2030-05-01T09:30:00+02:00.
std::string iso_local_time(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string result = text;
  // "+0100" becomes "+01:00".
  if (result.size() >= 5) result.insert(result.size() - 2, ":");
  return result;
}

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += separator;
    text += lines[i];
  }
  return text;
}

}  // namespace

// `empty` stands in for an absent context and is declared before `fields`, because `fields` is a
// reference that may point to it.
RuntimeContextValues runtime_context_values(const std::optional<AgentRuntimeContext>& context) {
  const AgentRuntimeContext empty;
  const auto& fields = context ? *context : empty;
  return {trimmed_or(fields.current_file_path, "No active file"),
          trimmed_or(fields.workspace_root_path, "No active workspace"),
          normalize_workspace_type(fields.workspace_type),
          text::trim_whitespace(fields.selected_text.value_or(""))};
}

std::string agent_system_prompt(const RuntimeContextValues& values, std::time_t local_time) {
  // Same order as the marks in kSystemPrompt: time, file path, workspace root, workspace type. A
  // fifth mark in the prompt would read past the end of this array.
  const std::string fills[] = {iso_local_time(local_time), values.current_file_path,
                               values.workspace_root_path, values.workspace_type};
  std::size_t next_fill = 0;
  std::vector<std::string> lines;
  for (const char* line : kSystemPrompt) {
    std::string text = line;
    // Only the first mark of a line is replaced, and each line is searched once, before the
    // replacement. A path that itself contains "{}" is therefore inserted as it stands and uses up
    // no further fill.
    if (auto at = text.find("{}"); at != std::string::npos) {
      text.replace(at, 2, fills[next_fill++]);
    }
    lines.push_back(std::move(text));
  }
  return join(lines, "\n");
}

// One line per attachment, in the given order. Name "a.txt" with an empty type and status "ok"
// gives "- a.txt (unknown, ok)".
std::vector<std::string> format_attachment_lines(
    const std::vector<AgentAttachmentSummary>& attachments) {
  std::vector<std::string> lines;
  for (const auto& attachment : attachments) {
    const std::string mime = attachment.mime_type.empty() ? "unknown" : attachment.mime_type;
    lines.push_back("- " + attachment.name + " (" + mime + ", " + attachment.status + ")");
  }
  return lines;
}

// The context block and the question are present in every message, while selection, attachments
// and web search add a block only when they apply. The question comes last, and a blank line
// separates the blocks.
std::string build_agent_user_content(const std::string& prompt,
                                     const std::optional<AgentRuntimeContext>& context,
                                     const std::vector<AgentAttachmentSummary>& attachments,
                                     bool web_search) {
  const auto values = runtime_context_values(context);
  std::vector<std::string> blocks;
  blocks.push_back(
      join({"<mendrel-runtime-context>", "- Current file path: " + values.current_file_path,
            "- Workspace root path: " + values.workspace_root_path,
            "- Workspace type: " + values.workspace_type, "</mendrel-runtime-context>"},
           "\n"));
  // The selection was trimmed by runtime_context_values, so one made only of white space adds no
  // block.
  if (!values.selected_text.empty()) {
    blocks.push_back("<selected-text>\n" + values.selected_text + "\n</selected-text>");
  }
  if (!attachments.empty()) {
    blocks.push_back("<attachments>\n" + join(format_attachment_lines(attachments), "\n") +
                     "\n</attachments>");
  }
  if (web_search) {
    blocks.push_back(std::string("<web-search-requested>\n") + kWebSearchLine +
                     "\n</web-search-requested>");
  }
  blocks.push_back("User question:\n" + text::trim_whitespace(prompt));
  return join(blocks, "\n\n");
}

// Replayed prompts are wrapped with the context of the current request, while their attachments
// and web search flag come from the stored exchange. When no stored session matches, the list
// holds just the system prompt and the new message.
Result<Json> build_turn_messages(const AppState& state, const AgentSendMessageRequest& request) {
  auto scope = agent_session_scope(request.context);
  if (!scope) return fail(scope.error());
  auto loaded = load_agent_store_locked(state.database_path);
  if (!loaded) return fail(loaded.error());

  Json messages = Json::array();
  messages.push_back({{"role", "system"},
                      {"content", agent_system_prompt(runtime_context_values(request.context),
                                                      std::time(nullptr))}});
  for (const auto& session : loaded->store.sessions) {
    // The id alone is not enough: the session must also belong to the workspace of this request,
    // or its history is left out.
    if (session.id != request.session_id || session.workspace_key != scope->workspace_key) continue;
    const auto& exchanges = session.messages;
    // With 15 stored exchanges this is 3, so exchanges 3 to 14 are replayed. The comparison comes
    // first because the unsigned subtraction would wrap around for a shorter history.
    const std::size_t first =
        exchanges.size() > kReplayedExchanges ? exchanges.size() - kReplayedExchanges : 0;
    for (std::size_t i = first; i < exchanges.size(); ++i) {
      const auto& exchange = exchanges[i];
      messages.push_back(
          {{"role", "user"},
           {"content", build_agent_user_content(exchange.prompt, request.context,
                                                exchange.attachments, exchange.web_search)}});
      // An exchange with a blank answer keeps its user message but gets no assistant message, so
      // two user messages can follow each other.
      if (text::trim_whitespace(exchange.answer).empty()) continue;
      // The answer is replayed exactly as stored; trimming served only for the blank test. The
      // reasoning is sent trimmed, and its key is left out when nothing remains.
      Json answer = {{"role", "assistant"}, {"content", exchange.answer}};
      const std::string reasoning = text::trim_whitespace(exchange.reasoning_content.value_or(""));
      if (!reasoning.empty()) answer["reasoning_content"] = reasoning;
      messages.push_back(std::move(answer));
    }
    break;
  }
  // Appended after the history so that the model reads the new prompt last.
  messages.push_back(
      {{"role", "user"},
       {"content", build_agent_user_content(request.message, request.context, request.attachments,
                                            request.web_search)}});
  return messages;
}

}  // namespace mendrel::agent
