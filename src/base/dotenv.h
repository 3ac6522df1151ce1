// Variables read from the process environment, else from the ".env" file of the
// current working directory (read anew at every lookup, so an edit takes effect at
// once).
//
// A ".env" line is "KEY=value": lines are trimmed, blank and "#" lines skipped; the
// key is compared exactly; the value is trimmed and stripped of every double quote at
// its ends, then of every single quote. No export prefix, escapes, expansion or
// trailing comments. The first line of a key decides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mendrel {

// Where a value was found.
enum class EnvSource { environment, dotenv };

struct EnvValue {
  std::string text;  // trimmed, never empty
  EnvSource source;
};

// The variable, or none when it is unset, blank or unreadable everywhere.
std::optional<EnvValue> lookup_env_or_dotenv(std::string_view name);
std::optional<std::string> read_env_or_dotenv(std::string_view name);
// The variable from that one source alone.
std::optional<std::string> read_env_from(EnvSource source, std::string_view name);

// The value of `name` in the text of a ".env" file; none when absent or empty.
std::optional<std::string> dotenv_value(std::string_view text, std::string_view name);

}  // namespace mendrel
