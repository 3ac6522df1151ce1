// The client of Supabase's Management API, authorised with the user's personal
// access token. One client per request, 30 s each, no redirect to another origin.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json_reader.h"

namespace mendrel::remote {

// One failed request. `message` is the whole text callers report; `status` is 0
// when no reply was read.
struct SupabaseManagementError {
  std::string method;
  std::string path;
  std::string message;
  std::uint16_t status = 0;
};

template <class T>
using ManagementResult = std::expected<T, SupabaseManagementError>;

// The raw reply of a request that was answered with a 2xx status.
struct ManagementReply {
  std::uint16_t status = 0;
  std::string body;
};

// Sends the request; an unsuccessful status gives
// "Supabase Management API {method} {path} failed ({status}): {detail}".
ManagementResult<ManagementReply> send_management_request(const std::string& token,
                                                          const std::string& method,
                                                          const std::string& path,
                                                          const std::optional<json::Json>& body);

// A blank body reads as null, which only a generic value accepts.
template <class T>
Result<T> read_management_reply(const std::string& body);

// The request with its reply read as T (json::Json, a record or a list of records).
template <class T>
ManagementResult<T> supabase_management_request(const std::string& token, const std::string& method,
                                                const std::string& path,
                                                const std::optional<json::Json>& body) {
  auto reply = send_management_request(token, method, path, body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto value = read_management_reply<T>(reply->body);
  if (!value) {
    return std::unexpected(
        SupabaseManagementError{method, path, std::move(value.error()), reply->status});
  }
  return std::move(*value);
}

bool is_blank_reply(const std::string& body);

template <class T>
Result<T> read_management_reply(const std::string& body) {
  if (is_blank_reply(body)) return json::read_value<T>(json::Json(nullptr));
  return json::read_text<T>(body);
}

// Path segments are form-encoded (WHATWG application/x-www-form-urlencoded bytes).
std::string management_path_segment(const std::string& text);

}  // namespace mendrel::remote
