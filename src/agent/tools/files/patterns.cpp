#include "agent/tools/files/patterns.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "agent/tools/files/read_file.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace mendrel::agent::tools {
namespace {

constexpr std::size_t kMaxBraceExpansions = 64;
constexpr std::size_t kMaxIgnoreFileBytes = 1048576;

constexpr std::array<std::string_view, 21> kBuiltinIgnorePatterns{
    ".DS_Store",      ".cache/",   ".env",     ".env.*",        ".git/",      ".next/",
    ".turbo/",        ".mendrel/", "*.log",    "*.sqlite",      "*.sqlite-*", "*.tmp",
    "build/",         "coverage/", "dist/",    "node_modules/", "out/",       "package-lock.json",
    "pnpm-lock.yaml", "release/",  "yarn.lock"};

// Splits at every `separator`, keeping empty pieces.
std::vector<std::string_view> split_keeping_empty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string strip_slashes(std::string_view text) {
  const auto first = text.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of('/');
  return std::string(text.substr(first, last - first + 1));
}

bool has_segment(std::string_view path, std::string_view segment) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == segment) return true;
    start = end + 1;
  }
  return false;
}

// The root's own ".mendrelignore": a regular file of at most 1 MiB in the root itself,
// never one reached through a link, and never waited on (a FIFO is refused, not read).
std::optional<std::string> read_ignore_file(const std::string& root) {
  const base::UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return std::nullopt;
  const base::UniqueFd file(::openat(
      folder.get(), ".mendrelignore", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kMaxIgnoreFileBytes) {
    return std::nullopt;
  }
  auto bytes =
      read_at_most(file.get(), static_cast<std::size_t>(info.st_size), kMaxIgnoreFileBytes);
  if (!bytes || bytes->size() > kMaxIgnoreFileBytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::string normalize_slashes(std::string_view text) {
  std::string normalized(text);
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  normalized.erase(0, normalized.find_first_not_of('/'));
  return normalized;
}

Result<std::vector<std::string>> expand_braces(std::string_view pattern) {
  const auto open = pattern.find('{');
  if (open == std::string_view::npos) return std::vector<std::string>{std::string(pattern)};
  const auto close = pattern.find('}', open + 1);
  if (close == std::string_view::npos) return std::vector<std::string>{std::string(pattern)};
  const auto prefix = pattern.substr(0, open);
  const auto suffix = pattern.substr(close + 1);
  std::vector<std::string> expanded;
  for (const auto alternative :
       split_keeping_empty(pattern.substr(open + 1, close - open - 1), ',')) {
    auto inner =
        expand_braces(std::string(prefix) + std::string(alternative) + std::string(suffix));
    if (!inner) return inner;
    expanded.insert(expanded.end(), inner->begin(), inner->end());
    // The list only grows, so the limit can be told as soon as it is passed.
    if (expanded.size() > kMaxBraceExpansions) {
      return fail("glob_search brace expansion cannot exceed 64 patterns.");
    }
  }
  return expanded;
}

std::vector<std::string> split_glob_segments(std::string_view text) {
  std::string normalized = normalize_slashes(text);
  std::string_view rest = normalized;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  std::vector<std::string> segments;
  for (const auto piece : split_keeping_empty(rest, '/')) {
    if (!piece.empty()) segments.emplace_back(piece);
  }
  return segments;
}

namespace {

// Wildcard matching that keeps one resume point for the last star met: a later star
// makes every earlier choice final, so no position is tried twice per star.
template <class Items, class IsStar, class MatchesOne>
bool match_with_stars(const Items& pattern, const auto& subject, IsStar is_star,
                      MatchesOne matches_one) {
  std::size_t p = 0, s = 0;
  std::size_t star = std::string::npos, star_resume = 0;
  while (s < subject.size()) {
    if (p < pattern.size() && is_star(pattern[p])) {
      star = p++;
      star_resume = s;
    } else if (p < pattern.size() && matches_one(pattern[p], subject[s])) {
      ++p;
      ++s;
    } else if (star != std::string::npos) {
      p = star + 1;
      s = ++star_resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && is_star(pattern[p])) ++p;
  return p == pattern.size();
}

}  // namespace

bool match_glob_segments(const std::vector<std::string>& pattern,
                         const std::vector<std::string>& path) {
  return match_with_stars(
      pattern, path, [](const std::string& segment) { return segment == "**"; },
      [](const std::string& segment, const std::string& name) {
        return match_glob_segment(segment, name);
      });
}

bool match_glob_segment(std::string_view pattern, std::string_view name) {
  return match_with_stars(
      pattern, name, [](char c) { return c == '*'; },
      [](char p, char n) { return p == '?' || p == n; });
}

bool glob_path_matches(std::string_view pattern, std::string_view path) {
  return match_glob_segments(split_glob_segments(pattern), split_glob_segments(path));
}

IgnoreMatcher::IgnoreMatcher(const IgnorePatterns& patterns) {
  for (const auto& pattern : patterns) {
    std::string bare = normalize_slashes(strip_slashes(pattern));
    if (bare.empty()) continue;
    Kind kind = bare.find('/') != std::string::npos   ? Kind::kAnchored
                : bare.find('*') != std::string::npos ? Kind::kName
                                                      : Kind::kSegment;
    const auto wildcards =
        std::count(bare.begin(), bare.end(), '*') + std::count(bare.begin(), bare.end(), '?');
    if (kind == Kind::kName && wildcards == 1 && bare.front() == '*') {
      kind = Kind::kSuffix;
      bare.erase(0, 1);
    } else if (kind == Kind::kName && wildcards == 1 && bare.back() == '*') {
      kind = Kind::kPrefix;
      bare.pop_back();
    }
    rules_.push_back({std::move(bare), pattern.ends_with('/'), kind});
  }
}

bool IgnoreMatcher::ignores(std::string_view relative_path, std::string_view name,
                            bool is_directory) const {
  // The walks give clean paths; only others pay for the normalisation.
  std::string normalized;
  if (relative_path.find('\\') != std::string_view::npos || relative_path.starts_with('/')) {
    normalized = normalize_slashes(relative_path);
    relative_path = normalized;
  }
  for (const auto& rule : rules_) {
    if (rule.directory_only && !is_directory) continue;
    switch (rule.kind) {
      case Kind::kAnchored:
        // Anchored at the workspace root: the entry itself and everything below it.
        if (relative_path.starts_with(rule.bare) &&
            (relative_path.size() == rule.bare.size() || relative_path[rule.bare.size()] == '/')) {
          return true;
        }
        break;
      case Kind::kName:
        if (match_glob_segment(rule.bare, name)) return true;
        break;
      case Kind::kSuffix:
        if (name.ends_with(rule.bare)) return true;
        break;
      case Kind::kPrefix:
        if (name.starts_with(rule.bare)) return true;
        break;
      case Kind::kSegment:
        if (has_segment(relative_path, rule.bare)) return true;
        break;
    }
  }
  return false;
}

std::vector<std::string> split_ignore_patterns(std::string_view text) {
  std::vector<std::string> patterns;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find_first_of(",\n", start), text.size());
    std::string piece = text::trim_whitespace(text.substr(start, end - start));
    if (!piece.empty() && !piece.starts_with('#')) patterns.push_back(std::move(piece));
    start = end + 1;
  }
  return patterns;
}

IgnorePatterns load_ignore_patterns(const std::optional<std::string>& root,
                                    const std::optional<std::string>& extra) {
  IgnorePatterns patterns(kBuiltinIgnorePatterns.begin(), kBuiltinIgnorePatterns.end());
  const auto add = [&](std::string_view text) {
    for (auto& pattern : split_ignore_patterns(text)) patterns.push_back(std::move(pattern));
  };
  if (root) {
    if (auto contents = read_ignore_file(*root); contents && text::is_utf8(*contents)) {
      add(*contents);
    }
  }
  if (extra) add(*extra);
  std::sort(patterns.begin(), patterns.end());
  patterns.erase(std::unique(patterns.begin(), patterns.end()), patterns.end());
  return patterns;
}

}  // namespace mendrel::agent::tools
