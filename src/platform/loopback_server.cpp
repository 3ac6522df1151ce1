#include "platform/loopback_server.h"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <array>

namespace mendrel::platform {
namespace {

// Slices handed to the connection at a time: a client that stops reading (the
// media player seeking elsewhere) costs at most this much further disk reading.
constexpr std::uint64_t kChunkBytes = 256 * 1024;

Result<std::string> random_token() {
  std::array<unsigned char, 16> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return fail("Unable to create the asset listener's token.");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0xf]);
  }
  return token;
}

// One response body being written: the next slice is read when the last one has gone out.
struct BodyWriter {
  std::shared_ptr<ByteSource> source;
  std::uint64_t offset = 0;
};

void abort_connection(SoupServerMessage* message) {
  GIOStream* stream = soup_server_message_steal_connection(message);
  if (stream != nullptr) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
}

void append_next_chunk(SoupServerMessage* message, BodyWriter& writer) {
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  std::uint64_t total = writer.source->size();
  if (writer.offset >= total) {
    soup_message_body_complete(body);
    return;
  }
  std::uint64_t length = std::min(kChunkBytes, total - writer.offset);
  auto bytes = writer.source->read(writer.offset, length);
  if (!bytes) {
    // The status line is already out: the only honest answer left is a cut connection.
    abort_connection(message);
    return;
  }
  writer.offset += length;
  soup_message_body_append(body, SOUP_MEMORY_COPY, bytes->data(), bytes->size());
}

void on_wrote_chunk(SoupServerMessage* message, gpointer data) {
  append_next_chunk(message, *static_cast<BodyWriter*>(data));
}

class SoupLoopbackServer final : public LoopbackServer {
 public:
  SoupLoopbackServer(StreamedHandler handler, std::string token)
      : handler_(std::move(handler)), token_(std::move(token)) {}
  ~SoupLoopbackServer() override {
    if (server_ != nullptr) {
      soup_server_disconnect(server_);
      g_object_unref(server_);
    }
  }
  SoupLoopbackServer(const SoupLoopbackServer&) = delete;
  SoupLoopbackServer& operator=(const SoupLoopbackServer&) = delete;

  Status listen() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &SoupLoopbackServer::on_request, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::string text = error->message;
      g_error_free(error);
      return fail(text);
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris != nullptr)
      port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (port_ == 0) return fail("The asset listener has no port.");
    return {};
  }

  std::uint16_t port() const override { return port_; }
  const std::string& token() const override { return token_; }

 private:
  bool is_allowed(SoupServerMessage* message, const char* path) const {
    std::string prefix = "/" + token_ + "/";
    if (path == nullptr || std::string_view(path).substr(0, prefix.size()) != prefix) return false;
    const char* host =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
    if (host == nullptr) return false;
    std::string port = ":" + std::to_string(port_);
    return host == "127.0.0.1" + port || host == "localhost" + port;
  }

  SchemeRequest scheme_request(SoupServerMessage* message) const {
    SchemeRequest request;
    request.method = soup_server_message_get_method(message);
    char* url = g_uri_to_string(soup_server_message_get_uri(message));
    request.url = url;
    g_free(url);
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      request.headers.push_back({name, value});
    }
    return request;
  }

  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                         gpointer data) {
    auto* self = static_cast<SoupLoopbackServer*>(data);
    if (!self->is_allowed(message, path)) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    StreamedResponse response = self->handler_(self->scheme_request(message));
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& header : response.headers) {
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    soup_message_headers_set_content_length(headers, static_cast<goffset>(response.body->size()));
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    auto* writer = new BodyWriter{std::move(response.body)};
    g_object_set_data_full(G_OBJECT(message), "mendrel-body-writer", writer,
                           [](gpointer p) { delete static_cast<BodyWriter*>(p); });
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), writer);
    append_next_chunk(message, *writer);
  }

  StreamedHandler handler_;
  std::string token_;
  SoupServer* server_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace

Result<SchemeResponse> read_streamed_response(const StreamedResponse& response) {
  auto body = read_all(*response.body);
  if (!body) return fail(body.error());
  return SchemeResponse{response.status, response.headers, std::move(*body)};
}

std::string LoopbackServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/" + token() + "/";
}

Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(StreamedHandler handler) {
  auto token = random_token();
  if (!token) return fail(token.error());
  auto server = std::make_unique<SoupLoopbackServer>(std::move(handler), std::move(*token));
  if (auto listening = server->listen(); !listening) return fail(listening.error());
  return std::unique_ptr<LoopbackServer>(std::move(server));
}

}  // namespace mendrel::platform
