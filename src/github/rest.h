// Requests to GitHub's REST API with a bearer token, and the error text of a
// reply that failed. A request never follows a redirect to another origin, so
// the token stays with GitHub.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"

namespace mendrel::github {

// A reply of any status; `data` is the body read as R, none when the body is
// blank or does not read as R.
template <class R>
struct GitHubApiReply {
  std::uint16_t status = 0;
  std::string body;
  std::optional<R> data;

  bool succeeded() const { return status >= 200 && status <= 299; }
};

struct RawReply {
  std::uint16_t status = 0;
  std::string body;
};

// GET, POST or PATCH (else "Invalid GitHub API method.") of `path` below the API
// origin with GitHub's headers; the HTTP client's text when nothing came back.
Result<RawReply> github_rest_send(const std::string& token, std::string_view method,
                                  std::string_view path,
                                  const std::optional<json::Json>& body = std::nullopt);

template <class R>
Result<GitHubApiReply<R>> github_rest_request(
    const std::string& token, std::string_view method, std::string_view path,
    const std::optional<json::Json>& body = std::nullopt) {
  auto raw = github_rest_send(token, method, path, body);
  if (!raw) return fail(raw.error());
  GitHubApiReply<R> reply{raw->status, std::move(raw->body), std::nullopt};
  if (reply.body.find_first_not_of(" \t\r\n") != std::string::npos) {
    if (auto record = json::read_text<R>(reply.body)) reply.data = std::move(*record);
  }
  return reply;
}

// "{message} (GitHub status {status})": the body's string "message", else the fallback.
std::string github_error_text(std::uint16_t status, std::string_view body,
                              std::string_view fallback);
template <class R>
std::string github_error_text(const GitHubApiReply<R>& reply, std::string_view fallback) {
  return github_error_text(reply.status, reply.body, fallback);
}

// "{code} {reason phrase}", or "{code} <unknown status code>".
std::string status_with_reason(int status);

// Accept, Authorization with the token, User-Agent and X-GitHub-Api-Version.
std::vector<http::Header> github_rest_headers(const std::string& token);

}  // namespace mendrel::github
