/*
 * Runs a Python, JavaScript or shell snippet through an interpreter inside a bubblewrap sandbox.
 * The sandbox description is built first, since the trial run and the interpreter lookup both ask
 * it which programs are visible; the snippet then goes to the interpreter as one argument. A
 * missing language fails the call, while later problems come back as result records. There is no
 * way around the sandbox: when the trial run does not succeed, the snippet is not started.
 */
#include "agent/tools/shell/repl_tool.h"

#include <glib.h>

#include <array>

#include "agent/tools/shell/repl_sandbox.h"
#include "agent/tools/shell/shell_result.h"
#include "agent/tools/shell/shell_screening.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

constexpr long kMaxCodeCharacters = 20000;
// Limits the trial run only; the snippet has a time limit of its own.
constexpr std::uint64_t kProbeTimeoutMs = 5000;

// The interpreter found for one call. `language` is the table's name for it, so a request for "py"
// is reported as "python".
struct ReplRuntime {
  std::filesystem::path program;
  std::string argument;  // put before the snippet
  std::string language;
};

// One language: the lower-case names a caller may use, and the programs to try in order of
// preference.
struct RuntimeRow {
  std::initializer_list<std::string_view> names;
  std::initializer_list<std::string_view> candidates;
  std::string_view argument;
  std::string_view language;
};

// The shell row's -l asks for a login shell, which reads its profile files before the snippet.
const std::array<RuntimeRow, 3> kRuntimes{{
    {{"python", "py"}, {"python3", "python"}, "-c", "python"},
    {{"javascript", "js", "node"}, {"node"}, "-e", "javascript"},
    {{"shell", "sh", "bash"}, {"bash", "sh"}, "-lc", "shell"},
}};

// The first candidate on PATH that the sandbox shows: one inside an emptied folder
// (an interpreter in the user's home) could not run there.
Result<ReplRuntime> resolve_repl_runtime(std::string_view language, const ReplSandbox& sandbox) {
  const std::string name = text::lowercase(language);
  for (const auto& row : kRuntimes) {
    if (std::find(row.names.begin(), row.names.end(), name) == row.names.end()) continue;
    for (const auto candidate : row.candidates) {
      if (auto program = find_executable_in_path(
              candidate, [&](const auto& path) { return sandbox.shows(path); })) {
        return ReplRuntime{*program, std::string(row.argument), std::string(row.language)};
      }
    }
    // The name matched a row, so the missing program is reported and not an unsupported language.
    // JavaScript goes by its program's name here, node.
    return fail(std::string(row.language == "javascript" ? "node" : row.language) +
                " runtime not found");
  }
  return fail("unsupported REPL language: " + name);
}

// bubblewrap itself gets no environment: it stays in the sandbox as its first
// process, whose environment the snippet could read.
Result<ProcessRunOutput> run_bubblewrap(const std::filesystem::path& bwrap,
                                        std::vector<std::string> arguments,
                                        const std::filesystem::path& root,
                                        std::uint64_t timeout_ms) {
  return run_process_with_timeout(bwrap, std::move(arguments), root, timeout_ms, {},
                                  EnvironmentBase::empty);
}

// bubblewrap on PATH, able to build this sandbox here (a trial run of `true`).
std::optional<std::filesystem::path> usable_sandbox(const ReplSandbox& sandbox,
                                                    const std::filesystem::path& root) {
  auto bwrap = find_executable_in_path("bwrap");
  // `true` must be visible in the sandbox or the trial would fail whatever bubblewrap can do;
  // bwrap itself is started outside and needs no such check.
  auto true_program =
      find_executable_in_path("true", [&](const auto& path) { return sandbox.shows(path); });
  if (!bwrap || !true_program) return std::nullopt;
  // The root takes the place of the sandbox folder, since `true` needs neither HOME nor TMPDIR;
  // the trial thus makes no folders in the workspace.
  auto probe = run_bubblewrap(*bwrap, sandbox.arguments(root, {true_program->string()}), root,
                              kProbeTimeoutMs);
  // An empty exit code also differs from 0, so a trial killed at its time limit counts as a
  // failure.
  if (!probe || probe->exit_code != 0) return std::nullopt;
  return bwrap;
}

Result<ProcessRunOutput> run_in_sandbox(const std::filesystem::path& bwrap,
                                        const ReplSandbox& sandbox, std::string code,
                                        const ReplRuntime& runtime,
                                        const std::filesystem::path& root,
                                        std::uint64_t timeout_ms) {
  // HOME and TMPDIR will point into this folder, so it is made before the interpreter starts.
  auto sandbox_folder = sandbox.make_sandbox_folder();
  if (!sandbox_folder) return fail(sandbox_folder.error());
  return run_bubblewrap(bwrap,
                        sandbox.arguments(*sandbox_folder, {runtime.program.string(),
                                                            runtime.argument, std::move(code)}),
                        root, timeout_ms);
}

// `ran` becomes the sandbox's "enabled" field. Without a runtime the record repeats the language
// as the caller gave it.
Json repl_result_json(const ShellToolResult& result, const std::string& language,
                      const std::optional<ReplRuntime>& runtime, bool ran) {
  Json json = shell_result_json(result);
  json["language"] = runtime ? runtime->language : language;
  if (runtime) json["runtimePath"] = path_to_string(runtime->program);
  json["sandboxStatus"] = {
      {"enabled", ran}, {"filesystem", "workspace-write"}, {"network", "blocked"}};
  return json;
}

}  // namespace

Result<Json> repl_tool(const Json& input, const ToolContext& context, const AppState& state) {
  const auto start = std::chrono::steady_clock::now();
  const std::string language =
      text::trim_whitespace(optional_text(input, "language").value_or(std::string()));
  if (language.empty()) return fail("REPL language is required.");
  std::string code = optional_text(input, "code").value_or(std::string());

  auto root =
      shell_workspace_root(context, {"REPL execution is only available in filesystem workspaces.",
                                     "No active workspace root is available for REPL execution."});
  if (!root) return repl_result_json(root.error(), language, std::nullopt, false);
  const std::string root_text = path_to_string(*root);
  const auto refuse = [&](std::string error,
                          const std::optional<ReplRuntime>& runtime = std::nullopt) {
    return repl_result_json(shell_refusal(root_text, std::move(error), root_text), language,
                            runtime, false);
  };

  // Trimmed for this test only: the code is run as given, since leading spaces matter in Python.
  if (text::trim_whitespace(code).empty()) return refuse("REPL code must not be empty.");
  if (g_utf8_strlen(code.data(), static_cast<gssize>(code.size())) > kMaxCodeCharacters) {
    return refuse("REPL code cannot exceed " + std::to_string(kMaxCodeCharacters) + " characters.");
  }
  const ReplSandbox sandbox(*root, state.database_path.parent_path());
  const auto bwrap = usable_sandbox(sandbox, *root);
  if (!bwrap) return refuse("REPL sandbox is unavailable on this machine.");
  auto runtime = resolve_repl_runtime(language, sandbox);
  if (!runtime) return refuse(runtime.error());
  // Only shell code is screened. This waits for the lookup because the table row is what tells
  // that "sh" or "bash" means shell; the refusal can then name the runtime too.
  if (runtime->language == "shell") {
    if (auto refusal = screen_bash_command(code, root_text)) return refuse(*refusal, *runtime);
  }

  auto timeout = read_timeout_argument(input, "timeout_ms");
  // The second spelling is read also when the first is present but unusable, such as 0 or "soon".
  if (!timeout) timeout = read_timeout_argument(input, "timeoutMs");
  const std::uint64_t timeout_ms = timeout.value_or(kDefaultShellTimeoutMs);
  auto run = run_in_sandbox(*bwrap, sandbox, std::move(code), *runtime, *root, timeout_ms);
  auto result = shell_run_result(run, root_text, root_text, "REPL execution", timeout_ms);
  // Includes the trial run and the lookups, so it can exceed the snippet's time limit.
  result.duration_ms = elapsed_ms(start);
  // `run` is empty when the sandbox folders could not be made or bubblewrap did not start; a run
  // that timed out still reports the sandbox as enabled.
  return repl_result_json(result, language, *runtime, run.has_value());
}

}  // namespace mendrel::agent::tools
