/*
 * Sends the data and storage calls to the hosted project over HTTP. A call starts in
 * project_request, which checks the key, joins the trimmed URL with the path and sets the limits;
 * the calling function then adds its own headers and body. Upserts, updates and uploads end in
 * send_checked, while the select parses its body and the bucket call judges the reply itself. No
 * state is kept between calls, since URL and key arrive with the context.
 */
#include "remote/rest_client.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace mendrel::remote {
namespace {

constexpr std::chrono::seconds kRequestTimeout{30};

// A carriage return or line feed in a value would end the header and begin another, so control
// characters are refused. Bytes from 0x80 up pass. The cast matters where char is signed: 0xC3
// would otherwise be negative and count as below 0x20.
bool is_header_value(const std::string& value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

constexpr char kHex[] = "0123456789ABCDEF";

// The set left bare by form encoding: "~" is not in it and becomes %7E. The cast is needed because
// isalnum is undefined for negative values other than EOF.
bool is_unreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '*' || c == '-' || c == '.' ||
         c == '_';
}

void percent_encode(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  out += '%';
  // The upper four bits give the first digit and the lower four the second: "/" is 0x2F, so 2 and
  // 15 give "%2F".
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// A request to the project: its headers, 30 s, no redirect to another origin.
Result<http::Request> project_request(const RemoteSyncContext& context, std::string method,
                                      const std::string& path) {
  // Building the headers first means a key that cannot be sent fails here, before a request is
  // made.
  auto headers = supabase_rest_headers(context.secret_key);
  if (!headers) return fail(headers.error());
  http::Request request(std::move(method), trimmed_project_url(context.project_url) + path);
  request.headers = std::move(*headers);
  request.timeout = kRequestTimeout;
  request.max_body_bytes = http::kJsonReplyMaxBytes;
  http::keep_to_origin(request);
  return request;
}

// Sends a request whose reply is only checked for success.
Status send_checked(const http::Request& request) {
  auto reply = http::send(request);
  if (!reply) return fail(http_client_error_text(reply.error()));
  return check_supabase_response(*reply);
}

}  // namespace

Result<std::vector<http::Header>> supabase_rest_headers(const std::string& secret_key) {
  const std::string bearer = "Bearer " + secret_key;
  // Checking the bearer text covers the apikey header as well, because the same key is part of it.
  if (!is_header_value(bearer)) return fail("failed to parse header value");
  return std::vector<http::Header>{{"Accept", "application/json"},
                                   {"Authorization", bearer},
                                   {"apikey", secret_key},
                                   {"User-Agent", "Mendrel"}};
}

std::string trimmed_project_url(const std::string& project_url) {
  // For "abc//" the last other character is at index 2, so three characters stay. A URL of slashes
  // alone, or an empty one, finds none and gives an empty string.
  const auto end = project_url.find_last_not_of('/');
  return end == std::string::npos ? std::string() : project_url.substr(0, end + 1);
}

Result<json::Json> supabase_rest_select(const RemoteSyncContext& context, const std::string& table,
                                        const std::string& query) {
  // The query goes into the URL as it stands, so the caller has to encode its values beforehand,
  // for instance with form_encode.
  auto request = project_request(context, "GET", "/rest/v1/" + table + "?" + query);
  if (!request) return fail(request.error());
  auto reply = http::send(*request);
  if (!reply) return fail(http_client_error_text(reply.error()));
  const std::string body = reply->text();
  if (reply->status < 200 || reply->status > 299) {
    return fail("Supabase request failed with HTTP " + std::to_string(reply->status) + ": " + body);
  }
  return json::parse(body);
}

Status supabase_rest_upsert(const RemoteSyncContext& context, const std::string& table,
                            std::vector<json::Json> rows) {
  if (rows.empty()) return {};
  auto request = project_request(context, "POST", "/rest/v1/" + table);
  if (!request) return fail(request.error());
  request->headers.push_back({"Content-Type", "application/json"});
  // The first preference turns the insert into an upsert. The second keeps the written rows out of
  // the reply, which send_checked reads only for its error text.
  request->headers.push_back({"Prefer", "resolution=merge-duplicates,return=minimal"});
  request->body = json::write_compact(json::Json(std::move(rows)));
  return send_checked(*request);
}

Status supabase_rest_update(const RemoteSyncContext& context, const std::string& table,
                            const std::string& id, const json::Json& columns) {
  // Encoding keeps the id inside its filter: "a&b" becomes "a%26b" and cannot start a second query
  // parameter.
  auto request =
      project_request(context, "PATCH", "/rest/v1/" + table + "?id=eq." + form_encode(id));
  if (!request) return fail(request.error());
  request->headers.push_back({"Content-Type", "application/json"});
  request->headers.push_back({"Prefer", "return=minimal"});
  request->body = json::write_compact(columns);
  return send_checked(*request);
}

std::string StorageObject::path() const {
  std::string joined;
  for (const auto& segment : segments) {
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  return joined;
}

std::string StorageObject::url_path() const {
  std::string encoded;
  for (const auto& segment : segments) {
    if (!encoded.empty()) encoded += '/';
    // Slashes between segments are added outside this loop, so one inside a segment is encoded:
    // "a/b" becomes "a%2Fb" and stays one segment.
    for (const char c : segment) {
      if (is_unreserved(c)) {
        encoded += c;
      } else {
        percent_encode(encoded, c);
      }
    }
  }
  return encoded;
}

std::string storage_file_name(const std::string& file_name) {
  // Dots pass through url_path unencoded, so "." and ".." would stand in the URL as path steps,
  // and an empty name would leave no segment text.
  if (file_name.empty() || file_name == "." || file_name == "..") return "asset";
  return file_name;
}

Status supabase_storage_upload(const RemoteSyncContext& context, const StorageObject& object,
                               std::string content, const std::string& content_type) {
  auto request = project_request(
      context, "POST",
      "/storage/v1/object/" + std::string(kStorageBucket) + "/" + object.url_path());
  if (!request) return fail(request.error());
  request->headers.push_back({"Content-Type", content_type});
  // Without this header Storage refuses an upload to a path that already holds an object.
  request->headers.push_back({"x-upsert", "true"});
  request->body = std::move(content);
  return send_checked(*request);
}

Status ensure_storage_bucket(const RemoteSyncContext& context) {
  auto request = project_request(context, "POST", "/storage/v1/bucket");
  if (!request) return fail(request.error());
  request->headers.push_back({"Content-Type", "application/json"});
  request->body =
      json::write_compact({{"id", kStorageBucket}, {"name", kStorageBucket}, {"public", false}});
  auto reply = http::send(*request);
  if (!reply) return fail(http_client_error_text(reply.error()));
  const std::string body = reply->text();
  const std::string lower = text::ascii_lowercase(body);
  // An existing bucket is recognised by status 409 or by the body's wording, so a 400 whose body
  // says "Duplicate" also counts as success. The body is lowercased first because the searched
  // words are lower-case.
  if ((reply->status >= 200 && reply->status <= 299) || reply->status == 409 ||
      lower.find("already exists") != std::string::npos ||
      lower.find("duplicate") != std::string::npos) {
    return {};
  }
  return fail("Supabase storage bucket creation failed with HTTP " + std::to_string(reply->status) +
              ": " + body);
}

Status check_supabase_response(const http::Response& response) {
  if (response.status >= 200 && response.status <= 299) return {};
  const std::string body = response.text();
  // A body without a usable message is shown whole, so plain text or HTML from a proxy still
  // reaches the error.
  return fail("Supabase request failed with HTTP " + std::to_string(response.status) + ": " +
              reply_message(body).value_or(body));
}

std::optional<std::string> reply_message(const std::string& body) {
  auto reply = json::parse(body);
  if (!reply || !reply->is_object()) return std::nullopt;
  auto member = reply->find("message");
  // "error" is looked up only when "message" is absent. A message that is blank or not a string
  // gives nothing, even if "error" holds text.
  if (member == reply->end()) member = reply->find("error");
  if (member == reply->end() || !member->is_string() ||
      text::trim_whitespace(member->get<std::string>()).empty()) {
    return std::nullopt;
  }
  // Trimming served only the blank test; the text is returned with its surrounding spaces.
  return member->get<std::string>();
}

std::string http_client_error_text(const http::Error& error) {
  return error.text;
}

std::string classify_remote_network_error(const std::string& text) {
  static const RE2 network(
      "(?i)fetch failed|net::ERR_|ENOTFOUND|ECONNRESET|ECONNREFUSED|ETIMEDOUT|EAI_AGAIN|network|"
      "connection terminated|timeout");
  // One matching word anywhere is enough, in either case, so an HTTP error whose body mentions
  // "timeout" is also replaced. Other text comes back unchanged.
  if (!RE2::PartialMatch(text, network)) return text;
  return "Remote sync could not reach Supabase. Mendrel will keep working locally; please check "
         "the network and retry sync later.";
}

std::string form_encode(std::string_view text) {
  std::string encoded;
  for (const char c : text) {
    if (is_unreserved(c)) {
      encoded += c;
    } else if (c == ' ') {
      // This is the one difference from url_path, where a space becomes %20: here "a b+c" gives
      // "a+b%2Bc".
      encoded += '+';
    } else {
      percent_encode(encoded, c);
    }
  }
  return encoded;
}

}  // namespace mendrel::remote
