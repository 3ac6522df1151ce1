// The agent's search tools against the command-line programs that do the same work,
// on a generated workspace of 10,000 notes in 100 folders (plus an ignored
// node_modules folder): grep_search against `rg -j1` with the same ignore patterns,
// glob_search against `find`, the directory tree against `tree -L 8`; and the glob
// matcher's time on patterns that make a backtracking matcher explode.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/tools/dispatch.h"
#include "agent/tools/files/patterns.h"
#include "bench/best_time.h"

namespace {

using namespace mendrel;
using bench::best_ms;
using namespace mendrel::agent::tools;

// Times tool calls made in this process beside shell commands over one generated folder tree, and
// prints a Markdown table with a ratio for each pair. The notes are written first, then an ignore
// file for rg taken from the tools' own pattern list, and only then are the rows measured. Both
// sides keep the best of five runs; the shell side includes starting a shell and the program. The
// last rows time the glob matcher alone on names of growing length.
double shell_ms(const std::string& command) {
  return best_ms(5, [&] {
    if (std::system((command + " > /dev/null").c_str()) == -1) std::perror("system");
  });
}

// A note of about 2 KB; every 100th mentions the rare word.
std::string note_text(int folder, int file) {
  std::string text = "# Note " + std::to_string(folder) + "-" + std::to_string(file) + "\n\n";
  for (int line = 0; line < 30; ++line) {
    // The word "gardens" occurs once in each of these 30 lines, which makes 300,000 matches over
    // the 10,000 notes for the count row.
    text += "Line " + std::to_string(line) + " of a note about gardens, rivers and the weather.\n";
  }
  // With files numbered 0 to 99 only file 7 of each folder passes, so 100 of the 10,000 notes hold
  // the word.
  if (file % 100 == 7) text += "The zephyrine breeze came late.\n";
  return text;
}

void generate(const std::filesystem::path& ws) {
  for (int folder = 0; folder < 100; ++folder) {
    const auto dir = ws / ("folder " + std::to_string(folder));
    std::filesystem::create_directories(dir);
    for (int file = 0; file < 100; ++file) {
      std::ofstream(dir / ("note " + std::to_string(file) + ".md")) << note_text(folder, file);
    }
  }
  std::filesystem::create_directories(ws / "node_modules" / "pkg");
  for (int file = 0; file < 500; ++file) {
    // The ignored files hold the rare word too, so a search that failed to skip the folder would
    // find 500 extra files.
    std::ofstream(ws / "node_modules" / "pkg" / (std::to_string(file) + ".js")) << "zephyrine\n";
  }
}

}  // namespace

int main() {
  const char* base = std::getenv("MENDREL_TEST_TMP");
  const auto root = std::filesystem::path(base ? base : "/var/tmp") / "mendrel-agent-tools-bench";
  std::filesystem::remove_all(root);
  // The notes get a folder of their own: the database and the ignore file sit beside it in root,
  // where neither side's search reaches them.
  const auto ws = root / "ws";
  generate(ws);
  const auto state = initialize_database(root / "bench.sqlite").value();
  const ToolContext context{"filesystem", ws.string(), std::nullopt};

  // rg reads the same 21 built-in patterns, in gitignore form.
  const auto ignores = root / "ignores";
  {
    // The enclosing block closes this stream, so the list is fully written before rg reads it.
    std::ofstream out(ignores);
    for (const auto& pattern : load_ignore_patterns(std::nullopt, std::nullopt))
      out << pattern << "\n";
  }
  // --no-config and --no-ignore shut out the user's rg settings and any ignore files rg would find
  // by itself, while a file named with --ignore-file still counts. The trailing space lets each
  // row append its own flags.
  const std::string rg = "rg -j1 --no-config --no-ignore --ignore-file '" + ignores.string() + "' ";
  const std::string quoted_ws = "'" + ws.string() + "'";

  // The arguments are wrapped under "input" and serialised once, outside the timed body. A tool
  // error goes to stderr, which keeps the table on stdout intact.
  const auto tool_ms = [&](const char* name, const Json& input) {
    const ToolCall call{name, Json{{"input", input}}.dump()};
    return best_ms(5, [&] {
      const auto outcome = execute_agent_tool(call, state, context);
      if (outcome.error) std::fprintf(stderr, "%s: %s\n", name, outcome.error->c_str());
    });
  };
  // A ratio below 1 means the tool was faster: 30 ms against 20 ms prints 1.50 x. The goal is only
  // printed, not checked.
  const auto row = [](const char* what, double ours, double theirs, const char* goal) {
    std::printf("| %s | %.1f ms vs %.1f ms: %.2f x | %s |\n", what, ours, theirs, ours / theirs,
                goal);
  };

  std::printf("| measure | result | goal |\n|---|---|---|\n");
  row("grep_search files mode, a word in 1 % of the notes, vs `rg -j1 -l`",
      tool_ms("grep_search", {{"pattern", "zephyrine"}, {"head_limit", 100000}}),
      shell_ms(rg + "-l zephyrine " + quoted_ws), "at most 1.5 x");
  row("grep_search content mode, the same word, vs `rg -j1 -n`",
      tool_ms("grep_search",
              {{"pattern", "zephyr\\w+"}, {"output_mode", "content"}, {"head_limit", 100000}}),
      shell_ms(rg + "-n 'zephyr\\w+' " + quoted_ws), "at most 1.5 x");
  row("grep_search count mode, a word on every line, vs `rg -j1 --count-matches`",
      tool_ms("grep_search", {{"pattern", "gardens"}, {"output_mode", "count"}}),
      shell_ms(rg + "--count-matches gardens " + quoted_ws), "at most 1.5 x");
  // The -not -path test filters what find prints but does not prune, so find still walks
  // node_modules.
  row("glob_search `**/*.md` vs `find -name '*.md'`",
      tool_ms("glob_search", {{"pattern", "**/*.md"}}),
      shell_ms("find " + quoted_ws + " -name '*.md' -not -path '*/node_modules/*'"), "at most 2 x");
  row("the directory tree vs `tree -L 8`", tool_ms("get_workspace_directory_tree", Json::object()),
      shell_ms("tree -L 8 -I node_modules " + quoted_ws), "-");

  // The name has no b, so the pattern can never match and the stars could be retried at many
  // positions. Each length is ten times the last, so linear time should also grow about tenfold.
  for (const std::size_t length : {10000u, 100000u, 1000000u}) {
    const std::string name(length, 'a');
    const double ms = best_ms(5, [&] {
      if (match_glob_segment("*a*a*a*a*a*a*a*a*b", name)) std::puts("unexpected match");
    });
    std::printf("| `*a*a*a*a*a*a*a*a*b` against %zu letters a | %.2f ms | linear in the name |\n",
                length, ms);
  }
  std::filesystem::remove_all(root);
  return 0;
}
