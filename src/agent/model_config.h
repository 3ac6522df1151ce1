// The model endpoint of one agent request: the saved AI model settings first, then
// the environment and the working folder's ".env", then the defaults (only the API key
// has none).
//
// The saved API key goes only to the endpoint it was saved for: a base URL taken from
// the environment or ".env" is used only with a key from that same source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "database/database.h"

namespace mendrel::agent {

inline constexpr const char* kDefaultAgentBaseUrl = "https://openrouter.ai/api/v1";
inline constexpr const char* kDefaultAgentModel = "google/gemini-3.1-flash-lite-preview";
inline constexpr std::int64_t kDefaultContextWindow = 128000;

struct AgentModelConfig {
  std::string base_url;  // as configured; the exchange normalises it
  std::string api_key;   // never logged, emitted or stored
  std::string model;
  std::int64_t context_window = kDefaultContextWindow;
};

Result<AgentModelConfig> resolve_agent_model_config(const AppState& state);

// The same from already-read settings ({baseUrl, apiKey, model, contextWindow}).
Result<AgentModelConfig> resolve_agent_model_config(const json::Json& saved);

// A signed 64-bit decimal: one optional sign, then digits only, without overflow.
std::optional<std::int64_t> parse_context_window(std::string_view text);

}  // namespace mendrel::agent
