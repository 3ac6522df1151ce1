// The About data taken from package descriptions ("package.json"): the root
// package's name and licence, the logo, and the closure of its runtime
// dependencies installed under "node_modules". Read by the About-data build step.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace mendrel::tools {

// {license, logoDataUrl, name} of the package in `root`, the logo being
// "icon.png" or else "logo.svg" in `resources` as a data URL ("" when neither reads).
nlohmann::json read_package_about_fields(const std::filesystem::path& root,
                                         const std::filesystem::path& resources);

// The components reachable from the root package's `dependencies`, each
// {homepage, license, name, repositoryUrl, version}, sorted stably by name.
nlohmann::json list_package_components(const std::filesystem::path& root);

// A repository address as a web address: "git+" and ".git" stripped, git and
// GitHub SSH forms turned into https.
std::string normalize_repository_url(std::string_view raw);

}  // namespace mendrel::tools
