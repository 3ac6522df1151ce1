#include <glib.h>
#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>

#include "agent/tools/files/patterns.h"
#include "agent/tools/files/read_file.h"
#include "agent/tools/files/search_files.h"
#include "agent/tools/files/search_tools.h"
#include "agent/tools/files/unicode_regex.h"
#include "agent/tools/tool_input.h"
#include "base/paths.h"
#include "base/text.h"

namespace mendrel::agent::tools {
namespace {

enum class Mode { kFiles, kContent, kCount };

struct GrepOptions {
  Mode mode = Mode::kFiles;
  std::string mode_text = "files_with_matches";
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  bool line_numbers = true;
  std::uint64_t page_size = 250;
  std::uint64_t offset = 0;
  std::optional<std::string> glob;
  std::optional<std::string> type;
};

std::string prepare_type_filter(const std::string& type) {
  std::string trimmed = text::trim_whitespace(type);
  trimmed.erase(0, trimmed.find_first_not_of('.'));
  return text::lowercase(trimmed);
}

// The text after the last "." of the last name; none for ".name" and names without ".".
std::string extension_of(std::string_view relative_path) {
  const auto slash = relative_path.rfind('/');
  const auto name =
      slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return text::lowercase(name.substr(dot + 1));
}

GrepOptions read_options(const Json& input) {
  GrepOptions options;
  if (auto mode = optional_text(input, "output_mode")) {
    options.mode_text = *mode;
    options.mode = *mode == "content" ? Mode::kContent
                   : *mode == "count" ? Mode::kCount
                                      : Mode::kFiles;
  }
  const auto context = count(input, {"-C", "context"});
  options.before = count(input, {"-B", "before"}).or_else([&] { return context; }).value_or(0);
  options.after = count(input, {"-A", "after"}).or_else([&] { return context; }).value_or(0);
  options.line_numbers = flag(input, {"-n"}, true);
  options.page_size = count(input, {"head_limit", "headLimit"}).value_or(250);
  options.offset = count(input, {"offset"}).value_or(0);
  options.glob = optional_text(input, "glob");
  const auto type =
      has_member(input, "type") ? optional_text(input, "type") : optional_text(input, "fileType");
  if (type) options.type = prepare_type_filter(*type);
  return options;
}

// Whether a whole-text search in multi-line mode can stand in for the per-line test:
// it finds a match wherever some line has one, so a file it rejects has no matching
// line. Not so for text anchors, switched-off multi-line mode or CR line ends.
bool can_prefilter(std::string_view pattern) {
  if (pattern.find("\\A") != std::string_view::npos ||
      pattern.find("\\z") != std::string_view::npos) {
    return false;
  }
  for (auto at = pattern.find("(?"); at != std::string_view::npos;
       at = pattern.find("(?", at + 2)) {
    const auto end = pattern.find_first_of(":)", at + 2);
    if (pattern.substr(at + 2, end - (at + 2)).find('-') != std::string_view::npos) return false;
  }
  return true;
}

struct Matcher {
  std::unique_ptr<RE2> expression;
  std::unique_ptr<RE2> prefilter;  // null when it cannot stand in
};

Result<Matcher> compile(const std::string& pattern, bool case_insensitive, bool dot_matches_nl) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!case_insensitive);
  options.set_dot_nl(dot_matches_nl);
  // Unicode classes under case folding need more than the default budget.
  options.set_max_mem(std::int64_t{256} << 20);
  const std::string translated = translate_unicode_classes(pattern);
  Matcher matcher;
  matcher.expression = std::make_unique<RE2>(translated, options);
  if (!matcher.expression->ok()) {
    return fail("Invalid grep_search regex pattern: " + matcher.expression->error());
  }
  if (can_prefilter(pattern)) {
    auto prefilter = std::make_unique<RE2>("(?m:" + translated + ")", options);
    if (prefilter->ok()) matcher.prefilter = std::move(prefilter);
  }
  return matcher;
}

std::uint64_t count_matches(const RE2& expression, std::string_view text) {
  std::uint64_t found = 0;
  std::optional<std::size_t> last_end;
  std::size_t position = 0;
  re2::StringPiece match;
  while (position <= text.size() &&
         expression.Match(text, position, text.size(), RE2::UNANCHORED, &match, 1)) {
    const std::size_t start = match.data() - text.data();
    const std::size_t end = start + match.size();
    if (start == end && last_end == end) {
      // An empty match right after the previous one does not count; move one character on.
      if (position >= text.size()) break;
      position = g_utf8_next_char(text.data() + position) - text.data();
      continue;
    }
    ++found;
    last_end = end;
    position = end;
  }
  return found;
}

// Whether no line can match, known from one pass over the whole text.
bool surely_no_line_matches(const Matcher& matcher, std::string_view text) {
  return matcher.prefilter && text.find('\r') == std::string_view::npos &&
         !RE2::PartialMatch(text, *matcher.prefilter);
}

std::vector<std::size_t> matching_lines(const Matcher& matcher,
                                        const std::vector<std::string_view>& lines) {
  std::vector<std::size_t> matches;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (RE2::PartialMatch(lines[index], *matcher.expression)) matches.push_back(index);
  }
  return matches;
}

// Keeps only the items of the requested page while counting all of them.
class Page {
 public:
  Page(std::uint64_t offset, std::uint64_t size) : offset_(offset), size_(size) {}
  bool wants_next() const { return seen_ >= offset_ && seen_ - offset_ < size_; }
  template <class Make>
  void add(Make make) {
    if (wants_next()) items_.push_back(make());
    ++seen_;
  }
  // Nothing later can enter the page.
  bool full() const { return seen_ - std::min(seen_, offset_) >= size_; }
  const std::vector<std::string>& items() const { return items_; }

 private:
  std::uint64_t offset_;
  std::uint64_t size_;
  std::uint64_t seen_ = 0;
  std::vector<std::string> items_;
};

}  // namespace

Result<Json> grep_search_tool(const Json& input, const ToolContext& context,
                              const AppState& state) {
  auto pattern = required_trimmed_text(input, "pattern");
  if (!pattern) return fail(pattern.error());
  const bool case_insensitive =
      has_member(input, "-i") ? flag(input, {"-i"}) : flag(input, {"caseInsensitive"});
  auto matcher = compile(*pattern, case_insensitive, flag(input, {"multiline"}));
  if (!matcher) return fail(matcher.error());
  const GrepOptions options = read_options(input);
  auto candidates = list_search_files(input, context, state, "grep_search");
  if (!candidates) return fail(candidates.error());

  Page files(options.offset, options.page_size);
  Page lines(options.offset, options.page_size);
  std::uint64_t total_matches = 0;
  for (auto& candidate : *candidates) {
    // Past both pages only a count can still change the answer.
    if (options.mode != Mode::kCount && files.full() &&
        (options.mode != Mode::kContent || lines.full())) {
      break;
    }
    if (options.glob && !glob_path_matches(*options.glob, candidate.relative_path)) continue;
    if (options.type && extension_of(candidate.relative_path) != *options.type) continue;
    // Each text lives for its own turn of the loop; an unreadable file is searched as
    // the empty text.
    const std::string text = candidate.disk_path.empty()
                                 ? std::move(candidate.content)
                                 : read_tool_text_file(candidate.disk_path).value_or(std::string());
    if (options.mode == Mode::kCount) {
      const auto found = count_matches(*matcher->expression, text);
      if (found > 0) files.add([&] { return candidate.path_text(); });
      total_matches += found;
    } else {
      if (surely_no_line_matches(*matcher, text)) continue;
      const auto text_lines = split_text_lines(text);
      const auto matches = matching_lines(*matcher, text_lines);
      if (!matches.empty()) {
        const std::string path_text = candidate.path_text();
        files.add([&] { return path_text; });
        for (const auto match : options.mode == Mode::kContent ? matches : decltype(matches){}) {
          const auto first = match - std::min<std::uint64_t>(match, options.before);
          const auto last =
              match + std::min<std::uint64_t>(options.after, text_lines.size() - match - 1);
          for (auto index = first; index <= last; ++index) {
            lines.add([&] {
              return options.line_numbers ? path_text + ":" + std::to_string(index + 1) + ":" +
                                                std::string(text_lines[index])
                                          : path_text + ":" + std::string(text_lines[index]);
            });
          }
        }
      }
    }
  }

  Json result = {{"appliedLimit", options.page_size},
                 {"appliedOffset", options.offset},
                 {"content", nullptr},
                 {"filenames", files.items()},
                 {"mode", options.mode_text},
                 {"numFiles", files.items().size()},
                 {"numLines", nullptr},
                 {"numMatches", nullptr}};
  if (options.mode == Mode::kContent) {
    std::string joined;
    for (std::size_t index = 0; index < lines.items().size(); ++index) {
      if (index > 0) joined.push_back('\n');
      joined += lines.items()[index];
    }
    result["content"] = std::move(joined);
    result["mode"] = "content";
    result["numLines"] = lines.items().size();
  } else if (options.mode == Mode::kCount) {
    result["mode"] = "count";
    result["numMatches"] = total_matches;
  }
  return result;
}

}  // namespace mendrel::agent::tools
