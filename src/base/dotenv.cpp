/*
 * Looks a variable up in the process environment first and then in the ".env" file, so a value
 * that is blank or not UTF-8 in the environment counts as missing and lets the file answer. The
 * lookups share environment_value and dotenv_file_value, and the parsing itself is in
 * dotenv_value, which works on text alone and touches no file.
 */
#include "base/dotenv.h"

#include <glib.h>

#include "base/read_file.h"
#include "base/secret_environment.h"
#include "base/text.h"

namespace mendrel {
namespace {

// The result is a view into the caller's text, which must outlive it. Quotes need not be paired: a
// lone quote at one end goes too.
std::string_view strip_ends(std::string_view text, char quote) {
  while (!text.empty() && text.front() == quote) text.remove_prefix(1);
  while (!text.empty() && text.back() == quote) text.remove_suffix(1);
  return text;
}

std::optional<std::string> environment_value(std::string_view name) {
  auto value = base::environment_variable(name);
  if (!value || !g_utf8_validate(value->c_str(), -1, nullptr)) return std::nullopt;
  std::string trimmed = text::trim_whitespace(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> dotenv_file_value(std::string_view name) {
  auto text = read_whole_file(".env");
  if (!text) return std::nullopt;
  return dotenv_value(*text, name);
}

}  // namespace

std::optional<std::string> dotenv_value(std::string_view text, std::string_view name) {
  // One malformed byte anywhere makes the whole text yield nothing, even for keys on good lines.
  if (!text::is_utf8(text)) {
    return std::nullopt;
  }
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // On a last line without a newline, end is npos and substr takes all that is left.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::string trimmed = text::trim_whitespace(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) continue;
    if (text::trim_whitespace(std::string_view(trimmed).substr(0, equals)) != name) continue;
    // The split is at the first "=", so "A=b=c" gives "b=c".
    const std::string value = text::trim_whitespace(std::string_view(trimmed).substr(equals + 1));
    const std::string_view unquoted = strip_ends(strip_ends(value, '"'), '\'');
    // An empty first match ends the search; a later line with the same key is not tried.
    if (unquoted.empty()) return std::nullopt;
    return std::string(unquoted);
  }
  return std::nullopt;
}

std::optional<EnvValue> lookup_env_or_dotenv(std::string_view name) {
  if (auto value = environment_value(name))
    return EnvValue{std::move(*value), EnvSource::environment};
  if (auto value = dotenv_file_value(name)) return EnvValue{std::move(*value), EnvSource::dotenv};
  return std::nullopt;
}

std::optional<std::string> read_env_from(EnvSource source, std::string_view name) {
  return source == EnvSource::environment ? environment_value(name) : dotenv_file_value(name);
}

std::optional<std::string> read_env_or_dotenv(std::string_view name) {
  auto value = lookup_env_or_dotenv(name);
  if (!value) return std::nullopt;
  return std::move(value->text);
}

}  // namespace mendrel
