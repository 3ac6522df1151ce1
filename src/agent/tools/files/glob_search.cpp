#include <algorithm>
#include <chrono>

#include "agent/tools/files/patterns.h"
#include "agent/tools/files/search_files.h"
#include "agent/tools/files/search_tools.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"

namespace mendrel::agent::tools {
namespace {

constexpr std::size_t kMaxGlobResults = 100;

}  // namespace

Result<Json> glob_search_tool(const Json& input, const ToolContext& context,
                              const AppState& state) {
  const auto started = std::chrono::steady_clock::now();
  auto pattern = required_trimmed_text(input, "pattern");
  if (!pattern) return fail(pattern.error());
  auto candidates = list_search_files(input, context, state, "glob_search");
  if (!candidates) return fail(candidates.error());
  auto patterns = expand_braces(*pattern);
  if (!patterns) return fail(patterns.error());

  std::vector<std::vector<std::string>> split_patterns;
  for (const auto& each : *patterns) split_patterns.push_back(split_glob_segments(each));
  struct Match {
    std::string name;
    std::int64_t modified_ms;
  };
  std::vector<Match> matches;
  for (const auto& candidate : *candidates) {
    const auto segments = split_glob_segments(candidate.relative_path);
    if (std::any_of(split_patterns.begin(), split_patterns.end(),
                    [&](const auto& each) { return match_glob_segments(each, segments); })) {
      matches.push_back({candidate.path_text(), candidate.modified_ms});
    }
  }
  std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
    if (a.modified_ms != b.modified_ms) return a.modified_ms > b.modified_ms;
    return a.name < b.name;
  });
  Json filenames = Json::array();
  for (std::size_t index = 0; index < std::min(matches.size(), kMaxGlobResults); ++index) {
    filenames.push_back(std::move(matches[index].name));
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  return Json{{"durationMs", elapsed.count()},
              {"filenames", filenames},
              {"numFiles", filenames.size()},
              {"truncated", matches.size() > kMaxGlobResults}};
}

}  // namespace mendrel::agent::tools
