// Records read from GitHub's replies: the device flow's, the authenticated user's,
// the repository's and the Git Data API's. Object keys are matched exactly, other
// keys skipped; a record key given twice or a value of another type does not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_reader.h"

namespace mendrel::github {

struct GitHubDeviceCodeResponse {
  std::optional<std::string> device_code;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
  std::optional<std::int64_t> expires_in;
  std::optional<std::int64_t> interval;
  std::optional<std::string> user_code;
  std::optional<std::string> verification_uri;
};

struct GitHubTokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
  std::optional<std::int64_t> interval;
};

struct GitHubUserResponse {
  std::optional<std::string> avatar_url;
  std::optional<std::string> html_url;
  std::optional<std::int64_t> id;
  std::optional<std::string> login;
  std::optional<std::string> name;
};

struct GitHubOwner {
  std::optional<std::string> login;
};

struct GitHubRepositoryResponse {
  std::optional<std::string> clone_url;
  std::optional<std::string> html_url;
  std::optional<std::string> name;
  std::optional<GitHubOwner> owner;
  std::optional<bool> is_private;  // "private"
};

// The one-field records of the Git Data API: every key is required.
struct GitHubObjectRef {
  std::string sha;
};
struct GitHubRefResponse {
  GitHubObjectRef object;
};
struct GitHubTreeRef {
  std::string sha;
};
struct GitHubCommitResponse {
  std::string sha;
  GitHubTreeRef tree;
};
struct GitHubTreeResponse {
  std::string sha;
};
struct GitHubBlobResponse {
  std::string sha;
};

Status read_json(const json::Node& node, GitHubDeviceCodeResponse& out);
Status read_json(const json::Node& node, GitHubTokenResponse& out);
Status read_json(const json::Node& node, GitHubUserResponse& out);
Status read_json(const json::Node& node, GitHubOwner& out);
Status read_json(const json::Node& node, GitHubRepositoryResponse& out);
Status read_json(const json::Node& node, GitHubObjectRef& out);
Status read_json(const json::Node& node, GitHubRefResponse& out);
Status read_json(const json::Node& node, GitHubTreeRef& out);
Status read_json(const json::Node& node, GitHubCommitResponse& out);
Status read_json(const json::Node& node, GitHubTreeResponse& out);
Status read_json(const json::Node& node, GitHubBlobResponse& out);

}  // namespace mendrel::github
