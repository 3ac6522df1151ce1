/*
 * Turns package.json files into JSON: the application's name, license and logo, and a list of the
 * packages it depends on, directly or through others. The file helpers report failure as an absent
 * value and the member helpers fall back to defaults, so a missing or malformed package.json
 * shortens the result instead of throwing.
 */
#include "tools/package_descriptions.h"

#include <glib.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <ranges>
#include <set>
#include <sstream>

namespace mendrel::tools {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kGitHubHost = "github.com";

std::optional<std::string> read_file(const std::filesystem::path& path) {
  // A folder opens like a file but has no bytes to read.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  // Streaming an empty file sets the fail bit on `bytes`, which is not tested, so the result is an
  // empty string rather than an absent one.
  bytes << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return bytes.str();
}

// The member `key` when it holds the kind `is_kind` accepts; absent otherwise.
const Json* member(const Json& document, const char* key, bool (Json::*is_kind)() const noexcept) {
  if (!document.is_object()) return nullptr;
  auto found = document.find(key);
  // The pointer refers into `document`, so it must not outlive it.
  return found != document.end() && ((*found).*is_kind)() ? &*found : nullptr;
}

// The fallback covers a missing member or one of another type; an empty string counts as present
// and is returned.
std::string text_member(const Json& document, const char* key, std::string fallback = "") {
  const Json* value = member(document, key, &Json::is_string);
  return value != nullptr ? value->get<std::string>() : std::move(fallback);
}

// The keys of `dependencies`, in ascending byte order.
std::vector<std::string> dependency_keys(const Json& document) {
  std::vector<std::string> keys;
  if (const Json* dependencies = member(document, "dependencies", &Json::is_object)) {
    for (const auto& [key, ignored] : dependencies->items()) keys.push_back(key);
  }
  return keys;
}

// A string `license` wins over a `licenses` array of strings or objects with a `type`: ["MIT",
// {"type": "ISC"}] gives "MIT, ISC". "Unknown" means neither member has the right kind; an array
// with no usable entry gives an empty string.
std::string license_text(const Json& description) {
  if (const Json* license = member(description, "license", &Json::is_string)) {
    return license->get<std::string>();
  }
  const Json* licenses = member(description, "licenses", &Json::is_array);
  if (licenses == nullptr) return "Unknown";
  std::string joined;
  for (const auto& entry : *licenses) {
    const Json* text = entry.is_string() ? &entry : member(entry, "type", &Json::is_string);
    if (text == nullptr) continue;
    joined += (joined.empty() ? "" : ", ") + text->get<std::string>();
  }
  return joined;
}

std::string repository_text(const Json& description) {
  if (const Json* repository = member(description, "repository", &Json::is_string)) {
    return repository->get<std::string>();
  }
  if (const Json* repository = member(description, "repository", &Json::is_object)) {
    return text_member(*repository, "url");
  }
  return "";
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // matched again. `from` must not be empty, or the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::optional<std::string> data_url(const std::filesystem::path& path, std::string_view mime) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes->data()), bytes->size());
  std::string url = "data:" + std::string(mime) + ";base64," + encoded;
  g_free(encoded);
  return url;
}

// The JSON value of a file, or nothing when it is missing, unreadable or not JSON.
std::optional<Json> read_json_file(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  // With exceptions off, the parser marks bad input with a discarded value, which becomes an
  // absent result.
  Json value = Json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

Json read_package_about_fields(const std::filesystem::path& root,
                               const std::filesystem::path& resources) {
  const Json root_package = read_json_file(root / "package.json").value_or(Json::object());
  // The SVG is read only when icon.png cannot be; with neither, the logo is an empty string.
  std::string logo = data_url(resources / "icon.png", "image/png")
                         .or_else([&] { return data_url(resources / "logo.svg", "image/svg+xml"); })
                         .value_or("");
  return {{"license", text_member(root_package, "license")},
          {"logoDataUrl", std::move(logo)},
          {"name",
           text_member(root_package, "productName", text_member(root_package, "name", "Mendrel"))}};
}

Json list_package_components(const std::filesystem::path& root) {
  const Json root_package = read_json_file(root / "package.json").value_or(Json::object());
  std::deque<std::string> queue;
  std::ranges::move(dependency_keys(root_package), std::back_inserter(queue));
  std::set<std::string> visited;
  std::vector<Json> components;
  for (; !queue.empty(); queue.pop_front()) {
    const std::string key = queue.front();
    // Several packages can queue the same dependency before it is handled, and dependencies can
    // form cycles; marking the key on first sight deals with both.
    if (!visited.insert(key).second) continue;
    std::filesystem::path path = root / "node_modules";
    // A scoped key such as "@scope/pkg" becomes two nested folders.
    for (auto part : std::views::split(key, '/'))
      path /= std::string_view(part.begin(), part.end());
    auto description = read_json_file(path / "package.json");
    // A package that cannot be read is left out, and so are dependencies that only it would have
    // named.
    if (!description) continue;
    components.push_back(
        {{"homepage", text_member(*description, "homepage")},
         {"license", license_text(*description)},
         {"name", text_member(*description, "name", key)},
         {"repositoryUrl", normalize_repository_url(repository_text(*description))},
         {"version", text_member(*description, "version")}});
    for (auto& dependency : dependency_keys(*description)) {
      if (!visited.contains(dependency)) queue.push_back(std::move(dependency));
    }
  }
  // Different keys may declare the same name; the stable sort keeps those in the order they were
  // found. get_ref throws for a non-string, which text_member rules out.
  std::ranges::stable_sort(components, {}, [](const Json& component) {
    return component.at("name").get_ref<const std::string&>();
  });
  return components;
}

std::string normalize_repository_url(std::string_view raw) {
  std::string url(raw);
  while (url.starts_with("git+")) url.erase(0, 4);
  replace_all(url, "git://", "https://");
  const std::string host(kGitHubHost);
  replace_all(url, "ssh://git@" + host + "/", "https://" + host + "/");
  replace_all(url, "git@" + host + ":", "https://" + host + "/");
  while (url.ends_with(".git")) url.erase(url.size() - 4);
  return url;
}

}  // namespace mendrel::tools
