// The AI model configuration: endpoint, model and context window in settings
// rows, the API key in the credential store (the row holds only its marker).
#pragma once

#include "database/database.h"
#include "settings/settings_records.h"

namespace mendrel::settings {

// The credential account of the AI model's API key.
inline constexpr const char* kAiApiKeyAccount = "settings.ai-api-key";

Result<AiModelConfig> settings_get_ai_config(const AppState& state);
Result<AiModelConfig> settings_set_ai_config(const AppState& state, AiModelConfig config);

}  // namespace mendrel::settings
