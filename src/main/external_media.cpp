#include "main/external_media.h"

#include "main/scheme_responses.h"
#include "platform/http_client.h"

namespace mendrel::schemes {
Result<FetchedMedia> fetch_external_media(const std::string& url) {
  // One plain GET: no header of our own, the page's Range not forwarded.
  http::Request request("GET", url);
  request.headers = {{"Accept", ""}};  // an empty value keeps the client's default Accept out
  request.timeout = std::chrono::seconds(kExternalMediaTimeoutSeconds);
  FetchedMedia media;
  bool too_large = false;
  http::StreamHandlers handlers;
  handlers.on_head = [&media](const http::ResponseHead& head) {
    media.status = head.status;
    auto content_type = head.header("Content-Type");
    if (content_type && is_visible_ascii_or_tab(*content_type)) media.content_type = content_type;
    return true;
  };
  handlers.on_chunk = [&media, &too_large](std::string_view chunk) {
    if (media.body.size() + chunk.size() > kExternalMediaMaxBytes) {
      too_large = true;
      return false;
    }
    media.body.append(chunk);
    return true;
  };
  auto head = http::send_streamed(request, handlers);
  if (!head) return fail(head.error().text);
  if (too_large) return fail("The external medium is larger than the size limit.");
  return media;
}

}  // namespace mendrel::schemes
