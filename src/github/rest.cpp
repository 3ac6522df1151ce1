/*
 * Sends one JSON request to the API origin and turns failed replies into text for the caller. A
 * reply of any HTTP status counts as a result of github_rest_send; its error side is kept for a
 * refused method or a request that got no reply. Callers therefore judge the status themselves and
 * can pass a failed body to github_error_text.
 */
#include "github/rest.h"

#include "base/endpoints.h"

namespace mendrel::github {

std::vector<http::Header> github_rest_headers(const std::string& token) {
  return {{"Accept", "application/vnd.github+json"},
          {"Authorization", "Bearer " + token},
          {"User-Agent", "Mendrel"},
          {"X-GitHub-Api-Version", "2022-11-28"}};
}

Result<RawReply> github_rest_send(const std::string& token, std::string_view method,
                                  std::string_view path, const std::optional<json::Json>& body) {
  if (method != "GET" && method != "POST" && method != "PATCH") {
    return fail("Invalid GitHub API method.");
  }
  http::Request request(std::string(method),
                        endpoints::current().github_api_origin + std::string(path));
  request.headers = github_rest_headers(token);
  // Puts Content-Type third, between Authorization and User-Agent, so it relies on
  // github_rest_headers giving at least two entries.
  request.headers.insert(request.headers.begin() + 2, {"Content-Type", "application/json"});
  if (body) request.body = json::write_compact(*body);
  request.max_body_bytes = http::kJsonReplyMaxBytes;
  // Has to come before the send, since the headers carry the token.
  http::keep_to_origin(request);
  auto reply = http::send(request);
  if (!reply) return fail(reply.error().text);
  return RawReply{static_cast<std::uint16_t>(reply->status), reply->text()};
}

std::string github_error_text(std::uint16_t status, std::string_view body,
                              std::string_view fallback) {
  std::string message(fallback);
  // A body that is no JSON object keeps the fallback. Status 404 with {"message": "Not Found"}
  // gives "Not Found (GitHub status 404)".
  if (auto parsed = json::parse(body); parsed && parsed->is_object()) {
    auto found = parsed->find("message");
    if (found != parsed->end() && found->is_string()) message = found->get<std::string>();
  }
  return message + " (GitHub status " + std::to_string(status) + ")";
}

std::string status_with_reason(int status) {
  auto phrase = http::reason_phrase(status);
  return std::to_string(status) + " " +
         (phrase ? std::string(*phrase) : std::string("<unknown status code>"));
}

}  // namespace mendrel::github
