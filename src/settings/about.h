// The About page's data: the product's name, version, licence, web site and
// logo, and the open-source components of the web UI. Both are fixed when the
// program is built, from the web UI's package descriptions.
#pragma once

#include <nlohmann/json.hpp>

namespace mendrel::settings {

// {githubUrl, license, logoDataUrl, name, version}.
nlohmann::json app_get_info();

// [{homepage, license, name, repositoryUrl, version}, ...] sorted by name.
nlohmann::json app_list_open_source_components();

}  // namespace mendrel::settings
