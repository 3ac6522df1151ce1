// Records read from GitHub's replies: the device flow's, the authenticated user's,
// the repository's and the Git Data API's. Object keys are matched exactly, other
// keys skipped; a record key given twice or a value of another type does not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_record.h"

namespace mendrel::github {

// Holds either outcome of the device code request, granted or refused, so every member is optional
// and a missing key stays distinct from an empty string or zero.
struct GitHubDeviceCodeResponse {
  std::optional<std::string> device_code;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
  // Seconds counted from the reply, unlike the binding session's expires_at, which is an absolute
  // time in milliseconds: 900 here corresponds to now + 900000 there.
  std::optional<std::int64_t> expires_in;
  // Seconds to leave between polls; when it is absent, RFC 8628 has the client use 5, which is
  // also the default in GitHubBindingSession.
  std::optional<std::int64_t> interval;
  std::optional<std::string> user_code;
  std::optional<std::string> verification_uri;

  // Ties keys to member pointers at compile time, so it needs no instance. The name given to
  // json::record repeats the type's own, and the keys match those in its read_json overload.
  static constexpr auto json_fields() {
    using R = GitHubDeviceCodeResponse;
    return json::record("GitHubDeviceCodeResponse", json::optional("device_code", &R::device_code),
                        json::optional("error", &R::error),
                        json::optional("error_description", &R::error_description),
                        json::optional("expires_in", &R::expires_in),
                        json::optional("interval", &R::interval),
                        json::optional("user_code", &R::user_code),
                        json::optional("verification_uri", &R::verification_uri));
  }
};

// One poll of the token endpoint: access_token once approved, otherwise error names the reason,
// which may only mean that polling should go on.
struct GitHubTokenResponse {
  std::optional<std::string> access_token;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
  // Comes with a slow_down error: the longer wait to keep from then on.
  std::optional<std::int64_t> interval;

  static constexpr auto json_fields() {
    using R = GitHubTokenResponse;
    return json::record("GitHubTokenResponse", json::optional("access_token", &R::access_token),
                        json::optional("error", &R::error),
                        json::optional("error_description", &R::error_description),
                        json::optional("interval", &R::interval));
  }
};

struct GitHubUserResponse {
  std::optional<std::string> avatar_url;
  std::optional<std::string> html_url;
  // GitHub's numeric account id, which stays the same when the login is renamed.
  std::optional<std::int64_t> id;
  std::optional<std::string> login;
  // The display name from the profile, which a user may leave unset; login is the handle.
  std::optional<std::string> name;

  static constexpr auto json_fields() {
    using R = GitHubUserResponse;
    return json::record("GitHubUserResponse", json::optional("avatar_url", &R::avatar_url),
                        json::optional("html_url", &R::html_url), json::optional("id", &R::id),
                        json::optional("login", &R::login), json::optional("name", &R::name));
  }
};

struct GitHubOwner {
  std::optional<std::string> login;

  static constexpr auto json_fields() {
    using R = GitHubOwner;
    return json::record("GitHubOwner", json::optional("login", &R::login));
  }
};

struct GitHubRepositoryResponse {
  std::optional<std::string> clone_url;
  std::optional<std::string> html_url;
  std::optional<std::string> name;
  // The owner may be missing, and so may its login, so both levels need a test before use.
  std::optional<GitHubOwner> owner;
  // Named differently from its key because private is a C++ keyword.
  std::optional<bool> is_private;  // "private"

  static constexpr auto json_fields() {
    using R = GitHubRepositoryResponse;
    return json::record("GitHubRepositoryResponse", json::optional("clone_url", &R::clone_url),
                        json::optional("html_url", &R::html_url), json::optional("name", &R::name),
                        json::optional("owner", &R::owner),
                        json::optional("private", &R::is_private));
  }
};

// The one-field records of the Git Data API: every key is required.
struct GitHubObjectRef {
  // A plain string and not an optional: once the record has read, the key was present.
  std::string sha;

  static constexpr auto json_fields() {
    using R = GitHubObjectRef;
    return json::record("GitHubObjectRef", json::required("sha", &R::sha));
  }
};
struct GitHubRefResponse {
  // What the ref points at; the hash sits one level down, as in {"object": {"sha": "..."}}.
  GitHubObjectRef object;

  static constexpr auto json_fields() {
    using R = GitHubRefResponse;
    return json::record("GitHubRefResponse", json::required("object", &R::object));
  }
};
struct GitHubTreeRef {
  std::string sha;

  static constexpr auto json_fields() {
    using R = GitHubTreeRef;
    return json::record("GitHubTreeRef", json::required("sha", &R::sha));
  }
};
struct GitHubCommitResponse {
  std::string sha;
  // The commit's root tree, whose sha is not the commit's own sha above.
  GitHubTreeRef tree;

  static constexpr auto json_fields() {
    using R = GitHubCommitResponse;
    return json::record("GitHubCommitResponse", json::required("sha", &R::sha),
                        json::required("tree", &R::tree));
  }
};
struct GitHubTreeResponse {
  std::string sha;

  static constexpr auto json_fields() {
    using R = GitHubTreeResponse;
    return json::record("GitHubTreeResponse", json::required("sha", &R::sha));
  }
};
struct GitHubBlobResponse {
  std::string sha;

  static constexpr auto json_fields() {
    using R = GitHubBlobResponse;
    return json::record("GitHubBlobResponse", json::required("sha", &R::sha));
  }
};

}  // namespace mendrel::github
