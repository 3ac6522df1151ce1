// The small pattern language of the file tools: slash normalisation, brace expansion,
// byte-wise glob matching with "*", "?" and "**", and the ignore lists the directory
// walks apply (built-in patterns, the root's ".mendrelignore" and the model's extra text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mendrel::agent::tools {

// Backslashes become "/", then every leading "/" goes.
std::string normalize_slashes(std::string_view text);

// {a,b}/{c,d} gives a/c, a/d, b/c, b/d; groups do not nest and have no escape.
// More than 64 patterns fail.
Result<std::vector<std::string>> expand_braces(std::string_view pattern);

std::vector<std::string> split_glob_segments(std::string_view text);
// "**" is any number of whole segments; in other segments "*" is any run of bytes
// and "?" one byte. Matching is byte-wise and case-sensitive, in time linear in the
// path for every pattern.
bool match_glob_segments(const std::vector<std::string>& pattern,
                         const std::vector<std::string>& path);
bool match_glob_segment(std::string_view pattern, std::string_view name);
bool glob_path_matches(std::string_view pattern, std::string_view path);

// Sorted, without duplicates; a pattern ending with "/" applies only to folders.
using IgnorePatterns = std::vector<std::string>;

// Whether an entry is ignored, with the patterns prepared once for the walks that ask it of
// every entry.
class IgnoreMatcher {
 public:
  explicit IgnoreMatcher(const IgnorePatterns& patterns);
  bool ignores(std::string_view relative_path, std::string_view name, bool is_directory) const;

 private:
  // kSuffix and kPrefix are the name patterns "*text" and "text*", tested without the matcher.
  enum class Kind { kAnchored, kName, kSuffix, kPrefix, kSegment };
  struct Rule {
    std::string bare;  // without its slashes at either end (and, for the affixes, the star)
    bool directory_only;
    Kind kind;
  };
  std::vector<Rule> rules_;
};
// The pieces between commas and line feeds, trimmed, without blanks and "#" comments.
std::vector<std::string> split_ignore_patterns(std::string_view text);
// The built-in patterns, the root's ".mendrelignore" (when it is a regular file of the
// root itself, not a link, of at most 1 MiB of UTF-8) and the extra text. Never fails
// and never blocks.
IgnorePatterns load_ignore_patterns(const std::optional<std::string>& root,
                                    const std::optional<std::string>& extra);

}  // namespace mendrel::agent::tools
