// The hosted project's data API (PostgREST) and Storage API, reached with the
// project's secret key. Requests never follow a redirect to another origin: the key
// travels in `apikey` too, which a redirect would carry along.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_client.h"

namespace mendrel::remote {

// One pass's or probe's connection: the stored project URL and the secret key.
struct RemoteSyncContext {
  std::string project_url;
  std::string secret_key;
};

// Accept, Authorization, apikey and User-Agent; "failed to parse header value"
// when the key holds a control character other than tab.
Result<std::vector<http::Header>> supabase_rest_headers(const std::string& secret_key);

// The project URL without trailing "/" characters.
std::string trimmed_project_url(const std::string& project_url);

// GET {project}/rest/v1/{table}?{query}: the reply's JSON value, or
// "Supabase request failed with HTTP {status}: {body}".
Result<json::Json> supabase_rest_select(const RemoteSyncContext& context, const std::string& table,
                                        const std::string& query);

// POST {project}/rest/v1/{table}: rows inserted or merged by primary key. An empty
// list sends nothing.
Status supabase_rest_upsert(const RemoteSyncContext& context, const std::string& table,
                            std::vector<json::Json> rows);

// PATCH {project}/rest/v1/{table}?id=eq.{id}: the sent columns of one existing row.
Status supabase_rest_update(const RemoteSyncContext& context, const std::string& table,
                            const std::string& id, const json::Json& columns);

// The bucket of every stored medium.
inline constexpr std::string_view kStorageBucket = "mendrel-assets";

// An object's path in the bucket, segment by segment: a segment never splits or
// climbs, whatever names it holds.
struct StorageObject {
  std::vector<std::string> segments;

  // The segments joined by "/": the `storage_path` rows record.
  std::string path() const;
  // Each segment percent-encoded (a space as %20, "+" as %2B, "/" as %2F).
  std::string url_path() const;
};

// A file name as one object segment: "asset" for "", "." and "..".
std::string storage_file_name(const std::string& file_name);

// POST {project}/storage/v1/object/mendrel-assets/{path}, replacing what is there.
Status supabase_storage_upload(const RemoteSyncContext& context, const StorageObject& object,
                               std::string content, const std::string& content_type);

// POST {project}/storage/v1/bucket for "mendrel-assets"; one that exists counts as made.
Status ensure_storage_bucket(const RemoteSyncContext& context);

// Nothing for a 2xx status, else "Supabase request failed with HTTP {status}: {detail}".
Status check_supabase_response(const http::Response& response);

// The reply's "message" member (else its "error" member) when it is a string that is
// not blank.
std::optional<std::string> reply_message(const std::string& body);

std::string http_client_error_text(const http::Error& error);

// Network failures become one message that tells the user work goes on locally.
std::string classify_remote_network_error(const std::string& text);

// Text in application/x-www-form-urlencoded form, for a query value.
std::string form_encode(std::string_view text);

}  // namespace mendrel::remote
