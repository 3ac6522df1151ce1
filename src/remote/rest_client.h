// The hosted project's data API (PostgREST), reached with the project's secret
// key. Requests never follow a redirect to another origin: the key travels in
// `apikey` too, which a redirect would carry along.
#pragma once

#include <string>
#include <vector>

#include "platform/http_client.h"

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

std::string http_client_error_text(const http::Error& error);

// A request that goes to its own origin only: a redirect elsewhere fails with
// "redirect to another origin refused ({url})" instead of taking the key along.
void keep_to_origin(http::Request& request);

}  // namespace mendrel::remote
