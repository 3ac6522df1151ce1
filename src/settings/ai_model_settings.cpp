#include "settings/ai_model_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <tuple>

#include "settings/secrets.h"
#include "settings/settings_store.h"

namespace mendrel::settings {
namespace {

// An optional sign, then digits only; anything else, or a value below 1, is 0.
std::int64_t parse_context_window(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  std::string_view digits = *stored;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // A negative value counts as 0 like any value below 1, so only plain digits are read.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && value >= 1 ? value : 0;
}

// A key an earlier version stored in the row itself moves into the credential
// store and the row then holds its marker. When the store is unavailable the
// row stays as it is and the key is still used.
void move_plain_api_key(const AppState& state, const std::string& api_key) {
  auto marker = store_secret(kAiApiKeyAccount, api_key);
  auto moved = marker ? write_setting(state, "aiApiKey", *marker) : Status(fail(marker.error()));
  if (!moved) {
    std::fprintf(stderr, "Mendrel failed to move the AI API key into the credential store: %s\n",
                 moved.error().c_str());
  }
}

}  // namespace

Result<AiModelConfig> settings_get_ai_config(const AppState& state) {
  auto rows = read_settings(state, {"aiContextWindow", "aiBaseUrl", "aiApiKey", "aiModel"});
  if (!rows) return fail(rows.error());
  const auto& [context_window, base_url, stored_key, model] =
      std::tie((*rows)[0], (*rows)[1], (*rows)[2], (*rows)[3]);
  std::string api_key = stored_key.value_or("");
  auto account = marker_account(api_key);
  if (account && !account->empty()) {
    api_key = load_secret(stored_key).value_or("");
  } else if (!api_key.empty()) {
    move_plain_api_key(state, api_key);
  }
  return AiModelConfig{base_url.value_or(""), api_key, model.value_or(""),
                       parse_context_window(context_window)};
}

Result<AiModelConfig> settings_set_ai_config(const AppState& state, AiModelConfig config) {
  if (config.context_window < 1) return fail("Invalid AI model configuration.");
  // The secret goes first: a store that refuses it leaves every row as it was.
  auto marker = store_secret(kAiApiKeyAccount, config.api_key);
  if (!marker) return fail(marker.error());
  const std::string context_window = std::to_string(config.context_window);
  if (auto written = write_settings(state, {{"aiBaseUrl", config.base_url},
                                            {"aiApiKey", *marker},
                                            {"aiModel", config.model},
                                            {"aiContextWindow", context_window}});
      !written) {
    return fail(written.error());
  }
  return config;
}

}  // namespace mendrel::settings
