/*
 * Resolves the documentPath and assetPath of a request to a medium and answers with its bytes.
 * answer_or_web_asset decides first: local files, data URLs and refusals are answered at once,
 * while an http or https address comes back as a WebAsset still to be fetched. serve_asset then
 * fetches on the calling thread, as the loopback listener does, whereas serve_asset_request moves
 * the fetch to a worker and hands a fully read body to its responder. The listener state that
 * start_asset_listener registers is also where serve_asset_request finds the port to refuse.
 */
#include "main/asset_scheme.h"

#include <glib.h>

#include <atomic>
#include <map>
#include <variant>

#include "main/external_media.h"
#include "workspace/media_resolution.h"

namespace mendrel::schemes {
namespace {

// Keeps the server alive as managed state and lets serve_asset_request look up its port.
struct AssetListenerState {
  std::unique_ptr<platform::LoopbackServer> server;
};

StreamedResponse streamed(SchemeResponse response) {
  return {response.status, std::move(response.headers),
          base::memory_byte_source(std::move(response.body))};
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         g_ascii_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Media on the web: fetched, which may take the fetch's whole time limit.
struct WebAsset {
  std::string url;
  std::string fallback_mime_type;
};

// The answer when it takes no waiting on the network, else the web medium to fetch.
std::variant<StreamedResponse, WebAsset> answer_or_web_asset(const AppState& state,
                                                             const SchemeRequest& request,
                                                             std::uint16_t listener_port) {
  auto pairs = request_query_pairs(request.url);
  auto document = pairs.find("documentPath");
  auto asset = pairs.find("assetPath");
  if (document == pairs.end() || asset == pairs.end()) {
    return streamed(plain_text_response(400, "Invalid asset request."));
  }
  auto record = workspace::resolve_asset(state, document->second, asset->second);
  // An asset that did not resolve also takes the local path, so its failure shows up as bytes that
  // cannot be read.
  if (!record || !record->is_external) {
    auto bytes = workspace::read_asset_bytes(state, document->second, asset->second);
    if (!bytes) return streamed(asset_not_found_response());
    return byte_range_response(request.headers, std::move(bytes->bytes),
                               std::move(bytes->mime_type));
  }
  const std::string& address = record->url;
  if (starts_with_ignoring_case(address, "data:")) {
    auto decoded = decode_data_url(address, record->mime_type);
    if (!decoded) return streamed(asset_not_found_response());
    return byte_range_response(request.headers,
                               base::memory_byte_source(std::move(decoded->bytes)),
                               std::move(decoded->mime_type));
  }
  if (!starts_with_ignoring_case(address, "http://") &&
      !starts_with_ignoring_case(address, "https://")) {
    return streamed(asset_not_found_response());
  }
  // Fetching from the application's own listener would make this request wait on another one to
  // the same handler. Port 0 means that no listener is known, and skips the test.
  if (listener_port != 0 && names_loopback_listener(address, listener_port)) {
    return streamed(asset_not_found_response());
  }
  return WebAsset{address, record->mime_type};
}

StreamedResponse serve_web_asset(const AppState& state, const SchemeRequest& request,
                                 const WebAsset& asset) {
  // lock gives nothing once the worker set is gone, which is answered as not found.
  auto workers = state.workers.lock();
  if (!workers) return streamed(asset_not_found_response());
  auto media = open_external_media(asset.url, *workers);
  if (!media) return streamed(asset_not_found_response());
  // The type sent by the server wins over the one from the asset record.
  std::string mime_type = media->content_type.value_or(asset.fallback_mime_type);
  if (media->status >= 200 && media->status <= 299) {
    return byte_range_response(request.headers, std::move(media->body), std::move(mime_type));
  }
  // Any other status is passed on with the server's body, unranged.
  if (!is_valid_header_value(mime_type)) return streamed(asset_not_found_response());
  std::string length = std::to_string(media->body->size());
  return {media->status,
          {{"Content-Type", std::move(mime_type)},
           {"Content-Length", std::move(length)},
           {"Access-Control-Allow-Origin", "*"}},
          std::move(media->body)};
}

SchemeResponse read_whole(const StreamedResponse& response) {
  // Reading may fail midway; nothing has been sent yet, so the answer can still become not found.
  auto whole = platform::read_streamed_response(response);
  if (!whole) return asset_not_found_response();
  return std::move(*whole);
}

}  // namespace

StreamedResponse serve_asset(const AppState& state, const SchemeRequest& request,
                             std::uint16_t listener_port) {
  auto found = answer_or_web_asset(state, request, listener_port);
  if (auto* web = std::get_if<WebAsset>(&found)) return serve_web_asset(state, request, *web);
  return std::get<StreamedResponse>(std::move(found));
}

void serve_asset_request(platform::App& app, const SchemeRequest& request,
                         platform::SchemeResponder respond) {
  auto state = app.try_state<AppState>();
  if (!state) return respond(asset_not_found_response());
  auto listener = app.try_state<AssetListenerState>();
  auto found = answer_or_web_asset(*state, request, listener ? listener->server->port() : 0);
  auto* web = std::get_if<WebAsset>(&found);
  if (web == nullptr) return respond(read_whole(std::get<StreamedResponse>(found)));
  // A web medium is fetched and read on a worker: the window paints meanwhile.
  auto workers = platform::app_workers(app);
  if (!workers) return respond(asset_not_found_response());
  // The task can outlive this call, so it holds copies of the request, the responder and the state
  // pointer. respond is copied and not moved because it is needed again below if the worker does
  // not start.
  auto started =
      (*workers)->start([state, request, web = std::move(*web), respond](std::stop_token stop) {
        auto answer = read_whole(serve_web_asset(*state, request, web));
        // Asked to stop, the program exits: its window takes no answer any more.
        if (!stop.stop_requested()) respond(std::move(answer));
      });
  if (!started) respond(asset_not_found_response());
}

Result<std::string> start_asset_listener(platform::App& app, const AppState& storage) {
  // The handler runs for as long as the server does, so it shares a copy of the state and does not
  // rely on the caller's reference.
  auto state = std::make_shared<const AppState>(storage);
  // The port is known once the listener runs, before anyone can know its token.
  auto port = std::make_shared<std::atomic<std::uint16_t>>(0);
  auto workers = platform::app_workers(app);
  if (!workers) return fail(workers.error());
  auto server = platform::LoopbackServer::start(
      [state, port](const SchemeRequest& request) {
        return serve_asset(*state, request, port->load());
      },
      std::move(*workers));
  if (!server) return fail(server.error());
  port->store((*server)->port());
  std::string prefix = (*server)->base_url() + "asset?";
  // Without this hand-over the server would be destroyed when the function returns.
  app.manage(std::make_shared<AssetListenerState>(std::move(*server)));
  return prefix;
}

}  // namespace mendrel::schemes
