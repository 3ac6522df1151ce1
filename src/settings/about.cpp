/*
 * Each call parses JSON text fixed at build time; the product's info gets its web address and
 * version from the app configuration instead.
 */
#include "settings/about.h"

#include "config/app_config.h"
#include "settings/about_data.h"

namespace mendrel::settings {

nlohmann::json app_get_info() {
  nlohmann::json info = nlohmann::json::parse(kPackageAboutFieldsJson);
  info["githubUrl"] = config::kProductWebsite;
  info["version"] = config::kVersion;
  return info;
}

nlohmann::json app_list_open_source_components() {
  return nlohmann::json::parse(kOpenSourceComponentsJson);
}

}  // namespace mendrel::settings
