// The blocking HTTP/1.1 client. Every call is one operation with its own connection
// state and an overall time limit that covers connecting, sending, redirects and
// reading the body. Redirects are followed up to 10; Authorization, Cookie and
// Proxy-Authorization go only to the origin they were meant for. The proxy
// variables (http_proxy, https_proxy, all_proxy, no_proxy) apply unless the request
// pins its addresses; the system's certificate store applies.
//
//   http::Request request("POST", base + "/chat/completions");
//   request.headers = {{"Authorization", "Bearer " + key}};
//   request.set_json_body(body);
//   auto reply = http::send(request);        // reply->status, reply->body
//   if (!reply) report(reply.error().text);  // "error sending request for url (...): ..."
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/url.h"

namespace mendrel::http {

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  Request() = default;
  Request(std::string method, std::string url) : method(std::move(method)), url(std::move(url)) {}

  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;  // sent in this order
  std::string body;
  std::chrono::milliseconds timeout{30'000};
  // False for a body read at its reader's pace (a medium streamed on): `timeout` then
  // bounds the way to the response head, and the body is cut only when no byte
  // arrives for that long.
  bool timeout_covers_body = true;
  // With `timeout_covers_body` false, the body too must have been read this long after
  // the head arrived; unset, only a stall ends it.
  std::optional<std::chrono::milliseconds> body_timeout;
  // Asked about every address of the chain, the first and each redirect's: a refusal
  // ends the operation with the refusal's text as the error's whole text.
  std::function<Status(const url::Url& target)> check_target;
  // When set, asked before every hop (the first and each redirect) for the addresses
  // to connect to for that hop's URL, so the connection goes where the caller checked;
  // an error refuses the hop with that text as the cause. Such a request goes through
  // no proxy, whatever the proxy variables say.
  std::function<Result<std::vector<std::string>>(const url::Url& target)> pin_addresses;
  // When set, `send` stops reading once the body grows past this many bytes and fails
  // with a body error saying so.
  std::optional<std::size_t> max_body_bytes;

  // The body as compact JSON, with its Content-Type unless one is set already.
  void set_json_body(const json::Json& value);
};

// The most a JSON reply of an outside service (the hosted project, GitHub, the release
// feed) may hold: room for the longest document the hosted project hands back.
inline constexpr std::size_t kJsonReplyMaxBytes = 16 << 20;

struct ResponseHead {
  int status = 0;
  std::string url;  // after redirects
  std::vector<Header> headers;

  // The raw value of the first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

struct Response : ResponseHead {
  std::string body;

  // The body as UTF-8 text; bytes that are not UTF-8 become U+FFFD.
  std::string text() const { return json::utf8_lossy(body); }
};

struct Error {
  enum class Kind { builder, request, redirect, body };
  Kind kind = Kind::request;
  bool timed_out = false;
  // The network failed the operation: a time-out, name resolution, or a connection
  // refused, reset or broken before the reply was whole (not TLS, a refusal of ours
  // or a reply too large). Worth another attempt.
  bool network = false;
  // "{kind} for url ({url}): {cause}", without the URL's user name and password; the
  // cause of a network failure names the usual error (ETIMEDOUT, ENOTFOUND, ECONNREFUSED,
  // ECONNRESET), e.g. "error sending request for url (https://api.github.com/user):
  // operation timed out (ETIMEDOUT)".
  std::string text;
};

template <class T>
using Outcome = std::expected<T, Error>;

// Keeps the request on its first origin: a redirect elsewhere fails with "redirect to
// another origin refused ({url})" instead of taking a key, token or form body along.
void keep_to_origin(Request& request);

// Sends the request and reads the whole body (up to `max_body_bytes`).
Outcome<Response> send(const Request& request);

// Sends the request and hands the final response's head, then each piece of its body,
// to the callbacks; either may return false to stop there without an error.
struct StreamHandlers {
  std::function<bool(const ResponseHead&)> on_head;
  std::function<bool(std::string_view chunk)> on_chunk;
};
Outcome<ResponseHead> send_streamed(const Request& request, const StreamHandlers& handlers);

// The body read as the record T (see json_reader.h); a body that does not fit gives
// "error decoding response body", the reader's own message being of no use to the user.
template <class T>
Result<T> decode_json(const Response& response) {
  auto record = json::read_text<T>(response.body);
  if (!record) return fail("error decoding response body");
  return record;
}

// The standard reason phrase of a status code ("Not Found"), if it has one.
std::optional<std::string_view> reason_phrase(int status);

}  // namespace mendrel::http
