/*
 * Decides from a command's text alone whether it is refused. Both entry points first shorten the
 * workspace root to ".", then try their rule table in order, then look for absolute paths; bash
 * goes on to forced recursive removal and a lone "&", which take more than one pattern match. The
 * first hit ends the screening and its message is the answer. The scans step through the text with
 * GLib's UTF-8 functions, which expect valid UTF-8.
 */
#include "agent/tools/shell/shell_screening.h"

#include <glib.h>
#include <re2/re2.h>

#include <array>
#include <vector>

#include "agent/tools/files/unicode_regex.h"
#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

// The pattern is RE2 syntax and the message is answered word for word. Patterns that open with
// (^|[;&|]\s*) accept a name only at the start of the text or after a separator: "ls; sudo x"
// matches the sudo rule, "echo sudo" does not.
struct ScreeningRule {
  std::string_view pattern;
  std::string_view message;
};

// Answered by the nohup and disown rules and by the check for a lone "&", so the three read alike.
constexpr std::string_view kBackground = "Background commands are not supported.";
constexpr std::string_view kHomePath =
    "Home-directory paths are blocked; use workspace-relative paths.";
constexpr std::string_view kParentPath =
    "Parent-directory traversal is blocked; use workspace-relative paths.";
// Belongs to the path scan that both shells share; drive-letter and double-backslash paths have
// their own message in the PowerShell table.
constexpr std::string_view kAbsolutePath =
    "Absolute local paths outside the workspace command model are blocked; use cwd and "
    "relative paths.";

// Matched case-sensitively, in order.
constexpr std::array<ScreeningRule, 15> kBashRules{{
    {R"((^|[;&|]\s*)sudo(\s|$))", "sudo is not allowed in Mendrel Agent bash commands."},
    {R"((^|[;&|]\s*)su(\s|$))", "Switching users is not allowed in Mendrel Agent bash commands."},
    {R"(\bgit\s+reset\s+--hard\b)", "git reset --hard is blocked."},
    {R"(\bgit\s+clean\b)", "git clean is blocked."},
    {R"((^|[;&|]\s*)diskutil(\s|$))", "diskutil is blocked."},
    {R"((^|[;&|]\s*)mkfs(\s|$))", "mkfs is blocked."},
    {R"((^|[;&|]\s*)shutdown(\s|$))", "shutdown is blocked."},
    {R"((^|[;&|]\s*)reboot(\s|$))", "reboot is blocked."},
    {R"((^|[;&|]\s*)launchctl(\s|$))", "launchctl is blocked."},
    {R"((^|[;&|]\s*)osascript(\s|$))", "osascript is blocked."},
    {R"((^|[;&|]\s*)nohup(\s|$))", kBackground},
    {R"((^|[;&|]\s*)disown(\s|$))", kBackground},
    {R"(\bdd\b[^;&|]*\bof=)", "dd writes with of= are blocked."},
    {R"((^|[\s"'=])~([/\s"']|$))", kHomePath},
    {R"((^|[\s"'=])\.\.([/\s"']|$))", kParentPath},
}};

// In the table below a line break separates commands too, so a name at the start of a later line
// is matched like one at the start of the text.
constexpr std::string_view kPowerShellJobs = "PowerShell background jobs are not supported.";
constexpr std::string_view kNetworkCommands = "Network PowerShell commands are blocked.";

// Matched without regard to letter case, in order.
constexpr std::array<ScreeningRule, 26> kPowerShellRules{{
    {R"((^|[;|\n]\s*)Start-Job(\s|$))", kPowerShellJobs},
    {R"((^|[;|\n]\s*)Start-ThreadJob(\s|$))", kPowerShellJobs},
    {R"((^|[\s"'=])-AsJob(\s|$))", kPowerShellJobs},
    {R"((^|[;|\n]\s*)Start-Process\b)", "Start-Process is blocked for Agent PowerShell commands."},
    // Like -AsJob, the switch follows white space (a word boundary never precedes "-").
    {R"((^|[\s"'=])-Verb\s+RunAs\b)", "Elevated PowerShell execution is blocked."},
    {R"((^|[;|\n]\s*)Set-ExecutionPolicy\b)", "Set-ExecutionPolicy is blocked."},
    {R"((^|[;|\n]\s*)Remove-Item\b)", "Remove-Item is blocked."},
    {R"((^|[;|\n]\s*)(rm|del|erase|rmdir|rd)\b)", "Destructive PowerShell aliases are blocked."},
    {R"((^|[;|\n]\s*)Clear-Content\b)", "Clear-Content is blocked."},
    {R"((^|[;|\n]\s*)Format-Volume\b)", "Format-Volume is blocked."},
    {R"((^|[;|\n]\s*)Clear-Disk\b)", "Clear-Disk is blocked."},
    {R"((^|[;|\n]\s*)Remove-Partition\b)", "Remove-Partition is blocked."},
    {R"((^|[;|\n]\s*)diskpart(\.exe)?\b)", "diskpart is blocked."},
    {R"((^|[;|\n]\s*)Stop-Computer\b)", "Stop-Computer is blocked."},
    {R"((^|[;|\n]\s*)Restart-Computer\b)", "Restart-Computer is blocked."},
    {R"((^|[;|\n]\s*)shutdown(\.exe)?\b)", "shutdown is blocked."},
    {R"((^|[;|\n]\s*)New-Service\b)", "Service creation is blocked."},
    {R"((^|[;|\n]\s*)sc(\.exe)?\s+)", "Service control commands are blocked."},
    {R"((^|[;|\n]\s*)net\s+user\b)", "User-management commands are blocked."},
    {R"((^|[;|\n]\s*)Invoke-WebRequest\b)", kNetworkCommands},
    {R"((^|[;|\n]\s*)Invoke-RestMethod\b)", kNetworkCommands},
    {R"((^|[;|\n]\s*)Start-BitsTransfer\b)", "Network transfer commands are blocked."},
    {R"((^|[;|\n]\s*)(iwr|irm|curl|wget)\b)", "Network PowerShell aliases are blocked."},
    {R"((^|[\s"'=])~([\\/\s"'`]|$))", kHomePath},
    {R"((^|[\s"'=])\.\.([\\/\s"'`]|$))", kParentPath},
    {R"((^|[\s"'=])([A-Za-z]:\\|\\\\))",
     "Absolute Windows paths are blocked; use cwd and workspace-relative paths."},
}};

enum class LetterCase { exact, ignored };

// \s and \d with their Unicode meaning; a pattern that does not build matches nothing.
RE2 compile(std::string_view pattern, LetterCase letter_case) {
  RE2::Options options;
  // A pattern that fails to build leaves no log line; ok() is the only sign of it, so whoever uses
  // the result has to ask.
  options.set_log_errors(false);
  options.set_case_sensitive(letter_case == LetterCase::exact);
  // An RE2 can be neither copied nor moved. Building it in the return statement constructs it
  // directly in the caller's variable; a named local would not compile.
  return RE2(translate_unicode_classes(pattern), options);
}

bool screening_pattern_matches(std::string_view pattern, std::string_view text,
                               LetterCase letter_case) {
  // The expression is built anew on each call, so a command that breaks no rule costs one build
  // per table entry. PartialMatch is unanchored: a pattern that must sit at a certain place has to
  // say so itself.
  const RE2 regex = compile(pattern, letter_case);
  return regex.ok() && RE2::PartialMatch(text, regex);
}

template <std::size_t N>
std::optional<std::string> first_broken_rule(const std::array<ScreeningRule, N>& rules,
                                             std::string_view text, LetterCase letter_case) {
  // Table order decides the message when several rules match: "sudo ls; reboot" breaks two bash
  // rules and is answered with the one for sudo.
  for (const auto& rule : rules) {
    if (screening_pattern_matches(rule.pattern, text, letter_case)) {
      return std::string(rule.message);
    }
  }
  return std::nullopt;
}

gunichar char_before(std::string_view text, std::size_t at) {
  // GLib gives null when nothing precedes the position; the 0 returned then is no delimiter, so
  // callers test for the start of the text themselves.
  const char* previous = g_utf8_find_prev_char(text.data(), text.data() + at);
  return previous == nullptr ? 0 : g_utf8_get_char(previous);
}

bool is_one_of(gunichar c, std::string_view ascii) {
  // Without the range test the cast would cut larger code points down to one byte: U+0127 would
  // become 0x27 and pass for an apostrophe.
  return c < 0x80 && ascii.find(static_cast<char>(c)) != std::string_view::npos;
}

bool ends_path_token(gunichar c) {
  // A smaller set than is_path_delimiter: "=", "(", "<", ">" and the backquote do not end a token.
  return text::is_white_space(c) || is_one_of(c, "\"&')|;");
}

// Characters that may stand right before or after a path without being part of it.
bool is_path_delimiter(gunichar c) {
  return text::is_white_space(c) || is_one_of(c, "\"'=;&|()<>`");
}

// The tokens are views into the given text and must not outlive it.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const std::size_t offset = static_cast<std::size_t>(at - text.data());
    if (text::is_white_space(g_utf8_get_char(at))) {
      // Runs of white space give no empty tokens: " -r  -f" yields "-r" and "-f".
      if (offset > start) tokens.push_back(text.substr(start, offset - start));
      // Steps over the whole character, since white space outside ASCII takes several bytes.
      start = static_cast<std::size_t>(g_utf8_next_char(at) - text.data());
    }
  }
  if (start < text.size()) tokens.push_back(text.substr(start));
  return tokens;
}

// Some "rm" whose own flags ask for both recursion and force.
bool has_forced_recursive_removal(std::string_view text) {
  static const RE2 removal(R"(\brm\b([^;&|]*))");
  re2::StringPiece rest(text.data(), text.size());
  std::string flags;
  // Each match is consumed together with its arguments up to the next ";", "&" or "|", so every rm
  // is judged on its own flags. In "rm -r a; rm -f b" the first is only recursive and the second
  // only forced, and neither counts; "rm -r -f a" does.
  while (RE2::FindAndConsume(&rest, removal, &flags)) {
    bool recursive = false;
    bool forced = false;
    for (const auto token : split_at_white_space(flags)) {
      if (!token.starts_with('-')) continue;
      recursive = recursive || token.find('r') != std::string_view::npos;
      forced = forced || token.find('f') != std::string_view::npos;
    }
    if (recursive && forced) return true;
  }
  return false;
}

// An "&" that sends a command to the background, not "&&" or a descriptor copy (2>&1).
bool has_lone_ampersand(std::string_view text) {
  std::string without_copies(text);
  RE2::GlobalReplace(&without_copies, compile(R"([<>]&\d)", LetterCase::exact), "");
  // In "a && b" the first "&" is not followed by white space and the second is preceded by "&", so
  // neither matches; the one in "sleep 5 &" does.
  return screening_pattern_matches(R"((^|[^&])&(\s|$))", without_copies, LetterCase::exact);
}

}  // namespace

std::string normalize_command_for_screening(std::string_view command, std::string_view root) {
  // An empty root would be found at every position.
  if (root.empty()) return std::string(command);
  std::string out;
  std::size_t copied = 0;
  // The search resumes one byte after each hit, so hits can overlap. With the root "/a/a", the
  // text "/a/a/a" has hits at 0 and 2; the first is replaced, the second lies before copied and is
  // skipped, and the result is "./a".
  for (auto at = command.find(root); at != std::string_view::npos;
       at = command.find(root, at + 1)) {
    if (at < copied) continue;
    const std::size_t end = at + root.size();
    const bool starts_path = at == 0 || is_path_delimiter(char_before(command, at));
    // The end of the text is tested first, which keeps the later terms from reading past it. With
    // the root "/w/p", "/w/p/x" becomes "./x", while "/w/p2" stays because "2" is no delimiter.
    const bool ends_path = end == command.size() || command[end] == '/' ||
                           is_path_delimiter(g_utf8_get_char(command.data() + end));
    if (!starts_path || !ends_path) continue;
    out.append(command.substr(copied, at - copied));
    out += '.';
    copied = end;
  }
  out.append(command.substr(copied));
  return out;
}

bool contains_disallowed_absolute_path(std::string_view text) {
  static constexpr std::array<std::string_view, 5> kAllowed{
      "/dev/null", "/bin/", "/usr/bin/", "/usr/local/bin/", "/opt/homebrew/bin/"};
  gunichar previous = 0;
  for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
    const gunichar c = g_utf8_get_char(at);
    // Only a slash that opens a token counts, so the one in "src/a" is passed over.
    const bool starts_token = c == '/' && (at == text.data() || text::is_white_space(previous) ||
                                           is_one_of(previous, "\"'="));
    previous = c;
    if (!starts_token) continue;
    const char* end = at;
    while (end < text.data() + text.size() && !ends_path_token(g_utf8_get_char(end))) {
      end = g_utf8_next_char(end);
    }
    const std::string_view token(at, static_cast<std::size_t>(end - at));
    // Folder entries end in a slash and must match with it: "/usr/bin/env" is allowed, a bare
    // "/bin" is not. The scan then goes on right after the opening slash, not after the token, so
    // in "/usr/bin/env=/etc" the path behind "=" is tested as well.
    const bool allowed =
        std::any_of(kAllowed.begin(), kAllowed.end(),
                    [&](std::string_view prefix) { return token.starts_with(prefix); });
    if (!allowed) return true;
  }
  return false;
}

std::optional<std::string> screen_bash_command(std::string_view command, std::string_view root) {
  // Has to come first: an absolute path under the workspace root would otherwise be refused as an
  // outside path.
  const std::string text = normalize_command_for_screening(command, root);
  if (auto refusal = first_broken_rule(kBashRules, text, LetterCase::exact)) return refusal;
  if (contains_disallowed_absolute_path(text)) return std::string(kAbsolutePath);
  if (has_forced_recursive_removal(text)) return "rm -rf style commands are blocked.";
  if (has_lone_ampersand(text)) return std::string(kBackground);
  return std::nullopt;
}

std::optional<std::string> screen_powershell_command(std::string_view command,
                                                     std::string_view root) {
  const std::string text = normalize_command_for_screening(command, root);
  // PowerShell ignores case in command names, hence the matching. Its table refuses Remove-Item
  // and rm whatever their flags, so no separate check for forced removal follows.
  if (auto refusal = first_broken_rule(kPowerShellRules, text, LetterCase::ignored)) {
    return refusal;
  }
  if (contains_disallowed_absolute_path(text)) return std::string(kAbsolutePath);
  return std::nullopt;
}

}  // namespace mendrel::agent::tools
