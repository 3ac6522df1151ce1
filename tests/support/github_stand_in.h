// The GitHub stand-in (tests/github/github_stand_in.py) as the endpoints of this
// test process: its script, the requests it saw and its bare repositories.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/endpoints.h"
#include "base/http_client.h"
#include "stand_in_process.h"
#include "temp_dir.h"

namespace mendrel::testing {

// Points the endpoints of the whole test process at itself for as long as it lives, so lifetimes
// of two instances should not overlap: the destructor of either resets them for both.
class GitHubStandIn {
 public:
  using Json = nlohmann::json;

  explicit GitHubStandIn(Json script = Json::object())
      : script_(std::move(script)),
        process_("github/github_stand_in.py",
                 {write_script_path(), (dir_.path() / "repos").string()}) {
    // Aborts before the endpoints are replaced, so no test goes on with an origin that nothing
    // answers.
    if (!process_.running()) {
      std::fprintf(stderr, "the GitHub stand-in did not start\n");
      std::abort();
    }
    endpoints::RemoteEndpoints endpoints;
    endpoints.github_api_origin = origin();
    endpoints.github_web_origin = origin();
    endpoints::replace(endpoints);
  }
  // Puts back default-constructed endpoints, not the ones in force before the constructor ran.
  ~GitHubStandIn() { endpoints::replace({}); }
  GitHubStandIn(const GitHubStandIn&) = delete;
  GitHubStandIn& operator=(const GitHubStandIn&) = delete;

  std::string origin() const { return process_.url(""); }

  // Replaces the replies of one route ("METHOD /path"), or a setting ("token", "login").
  void set(const std::string& key, Json value) {
    script_[key] = std::move(value);
    // Writes the whole script, not just the changed key. The temporary stream closes at the end of
    // the statement, so the file is complete when set returns.
    std::ofstream(script_path()) << script_.dump();
  }

  Json requests() const {
    http::Request request("GET", process_.url("/__requests"));
    return Json::parse(http::send(request)->body);
  }
  std::vector<Json> requests_of(const std::string& method, const std::string& path) const {
    std::vector<Json> found;
    for (const auto& request : requests()) {
      if (request["method"] == method && request["path"] == path) found.push_back(request);
    }
    return found;
  }

  // The bare repository the stand-in keeps for owner/name.
  std::filesystem::path repository(const std::string& owner,
                                   const std::string& name = "mendrel-version-manager") const {
    // For owner "octo" and the default name this is repos/octo/mendrel-version-manager.git in the
    // temporary folder, whose "repos" was passed to the process.
    return dir_.path() / "repos" / owner / (name + ".git");
  }

 private:
  std::string script_path() const { return (dir_.path() / "script.json").string(); }
  std::string write_script_path() {
    std::ofstream(script_path()) << script_.dump();
    return script_path();
  }

  // Declaration order matters: starting process_ calls write_script_path(), which needs dir_ and
  // script_ already built.
  TempDir dir_;
  Json script_;
  StandInProcess process_;
};

inline nlohmann::json reply(int status, nlohmann::json body,
                            nlohmann::json headers = nlohmann::json::object()) {
  return {{"status", status}, {"json", std::move(body)}, {"headers", std::move(headers)}};
}
// Puts the body under "text" instead of "json", for replies that are not JSON.
inline nlohmann::json text_reply(int status, std::string text) {
  return {{"status", status}, {"text", std::move(text)}};
}

}  // namespace mendrel::testing
