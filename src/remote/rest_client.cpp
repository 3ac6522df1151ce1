#include "remote/rest_client.h"

#include <algorithm>

namespace mendrel::remote {
namespace {

constexpr std::chrono::seconds kRequestTimeout{30};

bool is_header_value(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

}  // namespace

Result<std::vector<http::Header>> supabase_rest_headers(const std::string& secret_key) {
  const std::string bearer = "Bearer " + secret_key;
  if (!is_header_value(bearer)) return fail("failed to parse header value");
  return std::vector<http::Header>{{"Accept", "application/json"},
                                   {"Authorization", bearer},
                                   {"apikey", secret_key},
                                   {"User-Agent", "Mendrel"}};
}

std::string trimmed_project_url(const std::string& project_url) {
  const auto end = project_url.find_last_not_of('/');
  return end == std::string::npos ? std::string() : project_url.substr(0, end + 1);
}

Result<json::Json> supabase_rest_select(const RemoteSyncContext& context, const std::string& table,
                                        const std::string& query) {
  auto headers = supabase_rest_headers(context.secret_key);
  if (!headers) return fail(headers.error());
  http::Request request(
      "GET", trimmed_project_url(context.project_url) + "/rest/v1/" + table + "?" + query);
  request.headers = std::move(*headers);
  request.timeout = kRequestTimeout;
  keep_to_origin(request);
  auto reply = http::send(request);
  if (!reply) return fail(http_client_error_text(reply.error()));
  const std::string body = reply->text();
  if (reply->status < 200 || reply->status > 299) {
    return fail("Supabase request failed with HTTP " + std::to_string(reply->status) + ": " + body);
  }
  return json::parse(body);
}

std::string http_client_error_text(const http::Error& error) {
  return error.text;
}

void keep_to_origin(http::Request& request) {
  auto first = url::Url::parse(request.url);
  const std::string origin = first ? first->origin() : std::string();
  request.check_target = [origin](const url::Url& target) -> Status {
    if (target.origin() == origin) return {};
    return fail("redirect to another origin refused (" + target.href_without_credentials() + ")");
  };
}

}  // namespace mendrel::remote
