/*
 * Sends one GET, gathers the streamed body in memory up to the size limit and returns it as UTF-8
 * text with its status and final address. The status is not judged here, so a 404 page is a
 * success and the caller decides what it means.
 */
#include "agent/tools/web/web_request.h"

#include <algorithm>

#include "base/http_client.h"
#include "base/json_reader.h"
#include "base/public_address.h"

namespace mendrel::agent::tools {
namespace {

std::string visible_ascii_or_empty(const std::optional<std::string>& value) {
  if (!value) return {};
  // Bytes above 0x7E fail this test whether char is signed or not.
  const bool visible = std::all_of(value->begin(), value->end(),
                                   [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  return visible ? *value : std::string();
}

}  // namespace

Result<WebPage> fetch_web_page(const std::string& url, std::string_view accept,
                               std::string_view user_agent, std::string_view tool) {
  http::Request request("GET", url);
  request.headers = {{"Accept", std::string(accept)}, {"User-Agent", std::string(user_agent)}};
  // The time limit bounds the wait for the response and, once more, the reading of its body.
  request.timeout = std::chrono::milliseconds(kWebRequestTimeoutMs);
  request.timeout_covers_body = false;
  request.body_timeout = request.timeout;
  request.pin_addresses = http::allowed_addresses;
  std::string body;
  bool too_large = false;
  const http::StreamHandlers handlers{.on_head = nullptr, .on_chunk = [&](std::string_view chunk) {
                                        // Measured before appending, so body stays within the
                                        // limit and a page of exactly 10485760 bytes still passes.
                                        too_large = body.size() + chunk.size() > kMaxWebBodyBytes;
                                        if (!too_large) body.append(chunk);
                                        return !too_large;
                                      }};
  auto head = http::send_streamed(request, handlers);
  if (!head) {
    // A time-out while the body is read keeps the client's own text; this message is for the
    // earlier wait.
    if (head.error().timed_out && head.error().kind != http::Error::Kind::body) {
      return fail(std::string(tool) + " request exceeded timeout of " +
                  std::to_string(kWebRequestTimeoutMs) + " ms.");
    }
    return fail(head.error().text);
  }
  // Without this test a body cut short would be returned as if it were complete.
  if (too_large) {
    return fail(std::string(tool) + " response is larger than " + std::to_string(kMaxWebBodyBytes) +
                " bytes.");
  }
  return WebPage{head->status, head->url, visible_ascii_or_empty(head->header("Content-Type")),
                 json::utf8_lossy(body)};
}

}  // namespace mendrel::agent::tools
