/*
 * Moves secret variables from the process environment into a map in memory and looks names up in
 * both places. The environment is asked first, so a value set after the withdrawal wins over the
 * kept one. The mutex guards the map alone, not the environment.
 */
#include "base/secret_environment.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "base/child_process.h"

extern char** environ;

namespace mendrel::base {
namespace {

struct Withdrawn {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> values;
};

Withdrawn& withdrawn() {
  static Withdrawn kept;
  return kept;
}

}  // namespace

void withdraw_secret_variables() {
  // Names and values are copied before anything is removed, because unsetenv changes the array
  // this loop walks.
  std::vector<std::pair<std::string, std::string>> secrets;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    if (!is_secret_variable(text.substr(0, equals))) continue;
    secrets.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
  auto& kept = withdrawn();
  std::lock_guard lock(kept.mutex);
  for (auto& [name, value] : secrets) {
    ::unsetenv(name.c_str());
    // When a variable was set again and withdrawn by a later call, the newer value replaces the
    // kept one.
    kept.values.insert_or_assign(std::move(name), std::move(value));
  }
}

std::optional<std::string> environment_variable(std::string_view name) {
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  auto& kept = withdrawn();
  std::lock_guard lock(kept.mutex);
  auto found = kept.values.find(name);
  if (found == kept.values.end()) return std::nullopt;
  return found->second;
}

}  // namespace mendrel::base
