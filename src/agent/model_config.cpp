/*
 * Settles the base URL, key, model and context window of a request one by one, so a single
 * configuration can mix saved and environment values. The overload taking the application state
 * reads the saved settings and hands them to the JSON overload, which does the resolving. The base
 * URL has to be settled first, because where it came from decides where the key may be looked up.
 * A missing key is the one gap that ends in an error.
 */
#include "agent/model_config.h"

#include <charconv>

#include "base/dotenv.h"
#include "base/text.h"
#include "settings/ai_model_settings.h"

namespace mendrel::agent {
namespace {

constexpr const char* kMissingKey =
    "MENDREL_AGENT_API_KEY is required. Configure it in Settings > AI Model or the .env file.";

// Gives an empty string for a missing key, a non-string value or blank text alike, so callers test
// only for emptiness to move on to the next source.
std::string saved_text(const json::Json& saved, const char* key) {
  auto found = saved.find(key);
  if (found == saved.end() || !found->is_string()) return {};
  return text::trim_whitespace(found->get<std::string>());
}

}  // namespace

std::optional<std::int64_t> parse_context_window(std::string_view text) {
  const bool signed_text = !text.empty() && (text.front() == '+' || text.front() == '-');
  const std::string_view digits = text.substr(signed_text ? 1 : 0);
  // Empty text and a lone sign both stop here, which also makes the later text.front() valid.
  // "+-5" fails because its second sign is not a digit.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  const std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Catches overflow: "9223372036854775808" is all digits yet one too large for 64 bits.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

Result<AgentModelConfig> resolve_agent_model_config(const json::Json& saved) {
  AgentModelConfig config;
  const std::string saved_base = saved_text(saved, "baseUrl");
  const std::string saved_key = saved_text(saved, "apiKey");
  const auto env_base =
      saved_base.empty() ? lookup_env_or_dotenv("MENDREL_AGENT_BASE_URL") : std::nullopt;
  config.base_url = !saved_base.empty() ? saved_base
                    : env_base          ? env_base->text
                                        : std::string(kDefaultAgentBaseUrl);

  // A base URL from outside the settings receives only a key from its own source: never
  // the saved key, and never the environment's key for a ".env" of the working folder.
  std::optional<std::string> key;
  if (env_base) {
    key = read_env_from(env_base->source, "MENDREL_AGENT_API_KEY");
  } else if (!saved_key.empty()) {
    key = saved_key;
  } else {
    key = read_env_or_dotenv("MENDREL_AGENT_API_KEY");
  }
  if (!key) return fail(kMissingKey);
  config.api_key = std::move(*key);

  const std::string saved_model = saved_text(saved, "model");
  config.model =
      !saved_model.empty()
          ? saved_model
          : read_env_or_dotenv("MENDREL_AGENT_MODEL").value_or(std::string(kDefaultAgentModel));

  const auto window = saved.find("contextWindow");
  // A saved 0, negative number or string is passed over and the environment is asked instead.
  if (window != saved.end() && window->is_number_integer() && window->get<std::int64_t>() >= 1) {
    config.context_window = window->get<std::int64_t>();
  } else if (auto text = read_env_or_dotenv("MENDREL_AGENT_CONTEXT_WINDOW")) {
    // Text such as "128k" does not parse and gives the default; with no variable set, the field's
    // initial value stays.
    config.context_window = parse_context_window(*text).value_or(kDefaultContextWindow);
  }
  return config;
}

Result<AgentModelConfig> resolve_agent_model_config(const AppState& state) {
  auto saved = settings::settings_get_ai_config(state);
  if (!saved) return fail(saved.error());
  return resolve_agent_model_config(*saved);
}

}  // namespace mendrel::agent
