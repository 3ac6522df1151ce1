/*
 * Runs a snippet from a tool call through an interpreter inside a bubblewrap sandbox and reports
 * the outcome as one JSON record. repl_tool drives the path: it checks the input, probes the
 * sandbox, resolves the interpreter, screens shell code, then runs the command. The probe and the
 * real run build their command line with the same function, so a passing probe has tried the same
 * mounts and namespaces. Nothing is remembered between calls, so the probe and the PATH lookups
 * happen again for each snippet that gets that far.
 */
#include "agent/tools/commands/repl_tool.h"

#include <glib.h>

#include <array>

#include "agent/tools/commands/command_result.h"
#include "agent/tools/commands/command_screening.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

// Counted in Unicode characters, not bytes, and inclusive: 20,000 pass, 20,001 are refused.
constexpr long kMaxCodeCharacters = 20000;
constexpr std::uint64_t kProbeTimeoutMs = 5000;
// The PATH the snippet sees for programs it starts by name. The interpreter itself is looked up on
// the host's PATH and handed over as a path.
constexpr std::string_view kSandboxPath = "/usr/local/bin:/usr/bin:/bin";

struct ReplRuntime {
  std::filesystem::path program;
  std::string argument;  // put before the snippet
  std::string language;
};

struct RuntimeRow {
  std::initializer_list<std::string_view> names;
  std::initializer_list<std::string_view> candidates;
  std::string_view argument;
  std::string_view language;
};

// Names must be lower case here, because the request is lowercased before the comparison.
// Candidates are tried from left to right: "JS" selects the second row, looks for node and gives
// the command node -e CODE, reported as "javascript".
const std::array<RuntimeRow, 3> kRuntimes{{
    {{"python", "py"}, {"python3", "python"}, "-c", "python"},
    {{"javascript", "js", "node"}, {"node"}, "-e", "javascript"},
    {{"shell", "sh", "bash"}, {"bash", "sh"}, "-lc", "shell"},
}};

Result<ReplRuntime> resolve_repl_runtime(std::string_view language) {
  const std::string name = text::lowercase(language);
  for (const auto& row : kRuntimes) {
    if (std::find(row.names.begin(), row.names.end(), name) == row.names.end()) continue;
    for (const auto candidate : row.candidates) {
      if (auto program = find_executable_in_path(candidate)) {
        return ReplRuntime{*program, std::string(row.argument), std::string(row.language)};
      }
    }
    // The first matching row settles the answer, so no other language is tried. The JavaScript
    // message names the missing program, node, instead of the language.
    return fail(std::string(row.language == "javascript" ? "node" : row.language) +
                " runtime not found");
  }
  return fail("unsupported REPL language: " + name);
}

// bubblewrap's arguments for running `command` in the workspace: / read-only, the
// runtime folders (/tmp, /run) empty so their sockets are out of reach, a fresh
// /dev and /proc, new namespaces (the network one among them), and only PATH,
// HOME, TMPDIR and LANG in the environment.
std::vector<std::string> sandbox_arguments(const std::filesystem::path& root,
                                           const std::filesystem::path& sandbox_folder,
                                           std::vector<std::string> command) {
  // bubblewrap applies mounts in the order given, so later ones cover earlier ones. The workspace
  // is bound after the empty /tmp and /run, which keeps a workspace below either of them visible.
  // Those two become read-only only after that, since the mount point for such a workspace must
  // first be created in them; the remount does not reach the workspace mount, which stays
  // writable. The environment is cleared before the four variables are set, or they would be lost.
  const std::string workspace = root.string();
  std::vector<std::string> arguments{"--ro-bind",
                                     "/",
                                     "/",
                                     "--dev",
                                     "/dev",
                                     "--proc",
                                     "/proc",
                                     "--tmpfs",
                                     "/tmp",
                                     "--tmpfs",
                                     "/run",
                                     "--bind",
                                     workspace,
                                     workspace,
                                     "--remount-ro",
                                     "/tmp",
                                     "--remount-ro",
                                     "/run",
                                     "--unshare-all",
                                     "--die-with-parent",
                                     "--new-session",
                                     "--clearenv",
                                     "--setenv",
                                     "PATH",
                                     std::string(kSandboxPath),
                                     "--setenv",
                                     "HOME",
                                     (sandbox_folder / "home").string(),
                                     "--setenv",
                                     "TMPDIR",
                                     (sandbox_folder / "tmp").string(),
                                     "--setenv",
                                     "LANG",
                                     "C.UTF-8",
                                     "--chdir",
                                     workspace,
                                     "--"};
  // Everything after the closing "--" belongs to the command, so bubblewrap does not read its
  // arguments as options.
  arguments.insert(arguments.end(), std::make_move_iterator(command.begin()),
                   std::make_move_iterator(command.end()));
  return arguments;
}

// bubblewrap itself gets no environment: it stays in the sandbox as its first
// process, whose environment the snippet could read.
Result<CommandRunOutput> run_bubblewrap(const std::filesystem::path& bwrap,
                                        std::vector<std::string> arguments,
                                        const std::filesystem::path& root,
                                        std::uint64_t timeout_ms) {
  return run_process_with_timeout(bwrap, std::move(arguments), root, timeout_ms, {},
                                  EnvironmentBase::empty);
}

// bubblewrap on PATH, able to build its namespaces here (a trial run of `true`).
std::optional<std::filesystem::path> usable_sandbox(const std::filesystem::path& root) {
  auto bwrap = find_executable_in_path("bwrap");
  auto true_program = find_executable_in_path("true");
  if (!bwrap || !true_program) return std::nullopt;
  // Passing the root as the sandbox folder only makes HOME and TMPDIR name folders that need not
  // exist, as the trial program uses neither. The probe therefore creates nothing in the
  // workspace.
  auto probe = run_bubblewrap(*bwrap, sandbox_arguments(root, root, {true_program->string()}), root,
                              kProbeTimeoutMs);
  if (!probe || probe->exit_code != 0) return std::nullopt;
  return bwrap;
}

Result<CommandRunOutput> run_in_sandbox(const std::filesystem::path& bwrap, std::string code,
                                        const ReplRuntime& runtime,
                                        const std::filesystem::path& root,
                                        std::uint64_t timeout_ms) {
  const auto sandbox_folder = root / ".mendrel" / "repl-sandbox";
  // HOME and TMPDIR must exist on the host before the start, inside the workspace, because /tmp
  // and the rest of the system are read-only to the snippet. Existing folders are accepted and not
  // emptied here, so files from an earlier snippet can still be there.
  for (const auto& folder : {sandbox_folder / "home", sandbox_folder / "tmp"}) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(io_error_text(error));
  }
  // The snippet travels as a single argument after the interpreter's flag, so it needs no quoting,
  // whatever quotes or line breaks it contains.
  return run_bubblewrap(
      bwrap,
      sandbox_arguments(root, sandbox_folder,
                        {runtime.program.string(), runtime.argument, std::move(code)}),
      root, timeout_ms);
}

Json repl_result_json(const CommandToolResult& result, const std::string& language,
                      const std::optional<ReplRuntime>& runtime, bool ran) {
  Json json = command_result_json(result);
  // A resolved runtime gives the canonical name, so "js" is reported as "javascript"; before that
  // the caller's own spelling is echoed.
  json["language"] = runtime ? runtime->language : language;
  if (runtime) json["runtimePath"] = path_to_string(runtime->program);
  // Only "enabled" varies. The other two values describe the fixed policy and appear in refusals
  // too.
  json["sandboxStatus"] = {
      {"enabled", ran}, {"filesystem", "workspace-write"}, {"network", "blocked"}};
  return json;
}

}  // namespace

Result<Json> repl_tool(const Json& input, const ToolContext& context) {
  const auto start = std::chrono::steady_clock::now();
  const std::string language =
      text::trim_whitespace(optional_text(input, "language").value_or(std::string()));
  if (language.empty()) return fail("REPL language is required.");
  std::string code = optional_text(input, "code").value_or(std::string());

  auto root = command_workspace_root(context,
                                     {"REPL execution is only available in filesystem workspaces.",
                                      "No active workspace root is available for REPL execution."});
  if (!root) return repl_result_json(root.error(), language, std::nullopt, false);
  const std::string root_text = path_to_string(*root);
  // Refusals before the runtime is resolved leave it out, and the record then has no
  // "runtimePath".
  const auto refuse = [&](std::string error,
                          const std::optional<ReplRuntime>& runtime = std::nullopt) {
    return repl_result_json(command_refusal(root_text, std::move(error), root_text), language,
                            runtime, false);
  };

  // Trimming serves this test only; the code runs with its whitespace intact, which matters to
  // Python.
  if (text::trim_whitespace(code).empty()) return refuse("REPL code must not be empty.");
  if (g_utf8_strlen(code.data(), static_cast<gssize>(code.size())) > kMaxCodeCharacters) {
    return refuse("REPL code cannot exceed " + std::to_string(kMaxCodeCharacters) + " characters.");
  }
  // There is no fallback outside the sandbox: without a working one the call ends here.
  const auto bwrap = usable_sandbox(*root);
  if (!bwrap) return refuse("REPL sandbox is unavailable on this machine.");
  auto runtime = resolve_repl_runtime(language);
  if (!runtime) return refuse(runtime.error());
  // Compares the canonical name, so "sh" and "bash" are screened as well as "shell".
  if (runtime->language == "shell") {
    if (auto refusal = screen_bash_command(code, root_text)) return refuse(*refusal, *runtime);
  }

  // "timeout_ms" wins when both spellings are present, and the default applies when neither gives
  // a value.
  auto timeout = read_timeout_argument(input, "timeout_ms");
  if (!timeout) timeout = read_timeout_argument(input, "timeoutMs");
  const std::uint64_t timeout_ms = timeout.value_or(kDefaultCommandTimeoutMs);
  // The code is moved away here, so everything that inspects it must come earlier.
  auto run = run_in_sandbox(*bwrap, std::move(code), *runtime, *root, timeout_ms);
  auto result = command_run_result(run, root_text, root_text, "REPL execution", timeout_ms);
  // Replaces the run's own duration with the time since entry, which includes the probe and the
  // lookups.
  result.duration_ms = elapsed_ms(start);
  // A snippet that exits with a non-zero code still counts as run in the sandbox; a failure that
  // left no output record does not.
  return repl_result_json(result, language, *runtime, run.has_value());
}

}  // namespace mendrel::agent::tools
