// The key/value settings store over the `app_settings` table. Every call opens
// its own connection and runs one statement in autocommit.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/database.h"

namespace mendrel::settings {

// The stored text, or nothing when no row has the key.
Result<std::optional<std::string>> read_setting(const AppState& state, std::string_view key);

// Several keys, read one after another; the first failure ends the reading.
Result<std::vector<std::optional<std::string>>> read_settings(
    const AppState& state, std::initializer_list<std::string_view> keys);

// A missing row, an empty value or a value equal to `obsolete` give the default.
Result<std::string> read_setting_or_default(const AppState& state, std::string_view key,
                                            std::string_view default_value,
                                            std::optional<std::string_view> obsolete = {});

// Inserts the row, or replaces the value of the existing one (keeping its id and created_at).
Status write_setting(const AppState& state, std::string_view key, std::string_view value);

// Deletes the row of the key; no row is no error.
Status delete_setting(const AppState& state, std::string_view key);

// Writes the rows one after another; a failure leaves the earlier ones written.
Status write_settings(const AppState& state,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> rows);

}  // namespace mendrel::settings
