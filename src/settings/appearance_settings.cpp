/*
 * Reads and writes the theme and the three appearance choices as text rows of the settings store,
 * answering with normalised values. Appearance goes through one_of in both directions, so an
 * unknown or missing value becomes its default before a caller or a row sees it. Store failures
 * are passed on as errors and are not replaced by defaults.
 */
#include "settings/appearance_settings.h"

#include <optional>

#include "settings/settings_store.h"

namespace mendrel::settings {
namespace {

// The value itself when it is one of `kept`, else the default.
std::string one_of(const std::optional<std::string>& value,
                   std::initializer_list<std::string_view> kept, std::string_view fallback) {
  for (auto candidate : kept) {
    if (value && *value == candidate) return *value;
  }
  return std::string(fallback);
}

AppearanceSettings normalize(const std::optional<std::string>& density,
                             const std::optional<std::string>& language,
                             const std::optional<std::string>& motion) {
  // The defaults are not in the kept lists because they fall through to themselves: "comfortable"
  // gives "comfortable", and so does "tiny".
  return {one_of(density, {"spacious", "compact"}, "comfortable"),
          one_of(language, {"zh-CN", "en"}, "system"),
          one_of(motion, {"reduced", "full"}, "system")};
}

}  // namespace

Result<std::string> settings_get_theme(const AppState& state) {
  auto stored = read_setting(state, "theme");
  if (!stored) return fail(stored.error());
  return one_of(*stored, {"dark"}, "light");
}

Result<std::string> settings_set_theme(const AppState& state, const std::string& theme) {
  const std::string value = theme == "light" ? "light" : "dark";
  if (auto written = write_setting(state, "theme", value); !written) return fail(written.error());
  return value;
}

Result<AppearanceSettings> settings_get_appearance_settings(const AppState& state) {
  // normalize takes its arguments by position, so this key order must stay density, language,
  // motion.
  auto rows = read_settings(state, {"interfaceDensity", "appLanguage", "motionPreference"});
  if (!rows) return fail(rows.error());
  return normalize((*rows)[0], (*rows)[1], (*rows)[2]);
}

Result<AppearanceSettings> settings_set_appearance_settings(const AppState& state,
                                                            AppearanceSettings settings) {
  const auto values = normalize(settings.density, settings.language, settings.motion);
  // A failure on the second row leaves the new language stored beside the old density and motion.
  if (auto written = write_settings(state, {{"appLanguage", values.language},
                                            {"interfaceDensity", values.density},
                                            {"motionPreference", values.motion}});
      !written) {
    return fail(written.error());
  }
  return values;
}

}  // namespace mendrel::settings
