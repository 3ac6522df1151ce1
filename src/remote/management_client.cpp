/*
 * Sends one authorised request and turns the outcome into either the raw 2xx reply or a
 * SupabaseManagementError with a ready text. The typed template in the header calls it and parses
 * the body afterwards, so a parse error carries a 2xx status while a network error carries 0;
 * callers choose their retries by that status.
 */
#include "remote/management_client.h"

#include "base/endpoints.h"
#include "base/http_client.h"
#include "base/text.h"
#include "base/url.h"
#include "remote/rest_client.h"

namespace mendrel::remote {
namespace {

constexpr std::chrono::seconds kRequestTimeout{30};

std::string failure_prefix(const std::string& method, const std::string& path) {
  return "Supabase Management API " + method + " " + path;
}

// The reply's message, else the non-blank body, else a fixed text.
std::string failure_detail(const std::string& body) {
  if (auto message = reply_message(body)) return *message;
  if (!text::trim_whitespace(body).empty()) return body;
  return "Supabase Management API request failed.";
}

}  // namespace

bool is_blank_reply(const std::string& body) {
  return text::trim_whitespace(body).empty();
}

// A slash becomes `%2F`, so `a/b` stays one segment and cannot add a level to the path.
std::string management_path_segment(const std::string& text) {
  return url::form_encode(text);
}

ManagementResult<ManagementReply> send_management_request(const std::string& token,
                                                          const std::string& method,
                                                          const std::string& path,
                                                          const std::optional<json::Json>& body) {
  // Anything but POST goes out as GET; the error still carries the method as given.
  const std::string sent_method = method == "POST" ? "POST" : "GET";
  auto failure = [&](std::string message, std::uint16_t status = 0) {
    return std::unexpected(SupabaseManagementError{method, path, std::move(message), status});
  };
  http::Request request(sent_method, endpoints::current().management_api_origin + path);
  request.headers = {{"Authorization", "Bearer " + token},
                     {"Accept", "application/json"},
                     {"User-Agent", "Mendrel"}};
  if (body) request.set_json_body(*body);
  request.timeout = kRequestTimeout;
  request.max_body_bytes = http::kJsonReplyMaxBytes;
  // The request carries the bearer token, which must stay with this origin.
  http::keep_to_origin(request);
  auto reply = http::send(request);
  if (!reply) {
    // A builder error means the request could not be formed, so its text is reported without the
    // network wording.
    if (reply.error().kind == http::Error::Kind::builder) return failure(reply.error().text);
    return failure(failure_prefix(method, path) + " network failed: " + reply.error().text);
  }
  const auto status = static_cast<std::uint16_t>(reply->status);
  std::string text = reply->text();
  if (reply->status < 200 || reply->status > 299) {
    return failure(failure_prefix(method, path) + " failed (" + std::to_string(status) +
                       "): " + failure_detail(text),
                   status);
  }
  return ManagementReply{status, std::move(text)};
}

}  // namespace mendrel::remote
