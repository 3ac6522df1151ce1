#include "settings/about.h"

#include "settings/about_data.h"

namespace mendrel::settings {
namespace {

constexpr const char* kProductWebsite = "https://github.com/mendrel-app/mendrel";
constexpr const char* kVersion = "0.2.0";

}  // namespace

nlohmann::json app_get_info() {
  nlohmann::json info = nlohmann::json::parse(kPackageAboutFieldsJson);
  info["githubUrl"] = kProductWebsite;
  info["version"] = kVersion;
  return info;
}

nlohmann::json app_list_open_source_components() {
  return nlohmann::json::parse(kOpenSourceComponentsJson);
}

}  // namespace mendrel::settings
