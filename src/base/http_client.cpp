/*
 * Sends HTTP requests through libcurl and follows redirects itself, so that every new target
 * passes the same checks as the first. send_streamed validates the request, then makes one Hop for
 * each request of the chain, under one shared deadline. A Hop runs a single curl transfer, whose
 * callbacks collect the head and hand it and the body to the caller's handlers; the head of a
 * followed redirect is not handed over. send sits on top and gathers the body into a string, up to
 * the request's limit.
 */
#include "base/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/worker_stop.h"

namespace mendrel::http {
namespace {

// Ten redirects are followed and the eleventh is an error, so a chain makes at most eleven
// requests.
constexpr int kMaxRedirects = 10;

// The sizes are compared first because std::equal would otherwise read past the end of a shorter
// b. The casts matter as well: std::tolower is undefined for a negative char.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Line ends are stripped at the back only, where curl's header lines carry them. A bare "\r\n"
// therefore becomes empty, which is how header_line recognises the end of a header block.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A name must be a non-empty HTTP token. A value may hold no control character but the tab: a CR
// or LF in it would split one header into two on the wire.
bool is_valid_header(const Header& header) {
  if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_token_char)) {
    return false;
  }
  return std::none_of(header.value.begin(), header.value.end(), [](char c) {
    // Without the cast a UTF-8 byte such as 0xC3 could be negative, fall below 0x20 and be
    // refused.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& header) { return equals_ignoring_case(header.name, name); });
}

// Other 3xx statuses, 304 among them, are handed to the caller as ordinary replies.
bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void remove_headers(std::vector<Header>& headers, std::initializer_list<std::string_view> names) {
  std::erase_if(headers, [&](const Header& header) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
      return equals_ignoring_case(header.name, name);
    });
  });
}

// Builds texts of the form "error sending request for url (u): cause", leaving out the URL or the
// cause when empty. The URL becomes part of the text, so callers here pass it without credentials.
// A time-out is also marked as a network failure.
Error make_error(Error::Kind kind, const std::string& url, std::string_view cause,
                 bool timed_out = false, bool network = false) {
  // Indexed by the numeric value of Error::Kind, so the order here has to follow the enum's.
  static constexpr std::string_view kKindTexts[] = {"builder error", "error sending request",
                                                    "error following redirect",
                                                    "request or response body error"};
  std::string text(kKindTexts[static_cast<int>(kind)]);
  if (!url.empty()) text += " for url (" + url + ")";
  if (!cause.empty()) text += ": " + std::string(cause);
  return {kind, timed_out, network || timed_out, std::move(text)};
}

// The system's words for a socket error, with the error's usual name, which is what
// people (and the callers' classifiers of network failures) look for.
std::string socket_error_text(long os_errno) {
  std::string text = std::strerror(static_cast<int>(os_errno));
  switch (os_errno) {
    case ECONNREFUSED:
      return text + " (ECONNREFUSED)";
    case ECONNRESET:
      return text + " (ECONNRESET)";
    case ETIMEDOUT:
      return text + " (ETIMEDOUT)";
    default:
      return text;
  }
}

// Whether a failed transfer was the network's doing: a time-out, name resolution, a
// connection refused or broken.
bool is_network_failure(CURLcode code) {
  // TLS failures are left out, and so is a transfer ended because the worker was asked to stop.
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return true;
    default:
      return false;
  }
}

// The cause of a failed transfer in words that say what went wrong: a time-out,
// name resolution, the connection, TLS.
std::string transfer_cause(CURLcode code, const char* details, long os_errno) {
  // curl's error buffer is the more specific text; when curl left it empty, the generic text for
  // the code stands in.
  const std::string detail = details[0] != '\0' ? details : curl_easy_strerror(code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "operation timed out (ETIMEDOUT)";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "error trying to connect: dns error: failed to lookup address information "
             "(ENOTFOUND): " +
             detail;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "error trying to connect: dns error: failed to lookup proxy address (ENOTFOUND): " +
             detail;
    case CURLE_COULDNT_CONNECT:
      return "error trying to connect: tcp connect error: " +
             (os_errno != 0 ? socket_error_text(os_errno) : detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      return "error trying to connect: tls error: " + detail;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "connection error: " + (os_errno != 0 ? socket_error_text(os_errno) : detail);
    default:
      return detail;
  }
}

void ensure_curl_initialised() {
  // curl_global_init has to run before the first handle is made, and call_once keeps two threads
  // from running it together.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request and response of a redirect chain.
class Hop {
 public:
  // Method, target, headers, body and handlers are kept as references, so they must outlive the
  // hop and stay unchanged while it runs. An object serves one run: its flags and collected head
  // are not reset.
  Hop(const Request& request, const std::string& method, const url::Url& target,
      const std::vector<Header>& headers, const std::string& body, const StreamHandlers& handlers)
      : timeout_covers_body_(request.timeout_covers_body),
        body_timeout_(request.body_timeout),
        pin_addresses_(request.pin_addresses),
        method_(method),
        target_(target),
        headers_(headers),
        body_(body),
        handlers_(handlers) {}

  // Runs the hop within `timeout`; a redirect leaves redirect_location() set.
  Outcome<ResponseHead> run(std::chrono::milliseconds timeout) {
    // Declared before the header and address lists, so the handle is cleaned up after them; both
    // lists are still alive during the transfer.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(make_error(Error::Kind::builder, "", "out of memory"));
    CURL* handle = curl.get();
    const std::string href = target_.href();
    curl_easy_setopt(handle, CURLOPT_URL, href.c_str());
    // curl would otherwise collapse "/../" and "/./" in the path and request something other than
    // the URL that was checked.
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Keeps curl from using signals for time-outs, which do not work well in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    set_time_limits(handle, timeout);
    // Through a proxy tunnel, the proxy's own "200" to CONNECT would otherwise reach header_line
    // and be delivered as the head of the reply.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Zeroed because transfer_cause takes a first character of '\0' to mean that curl wrote no
    // details.
    char details[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, details);

    if (method_ == "HEAD") {
      curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (method_ == "GET" && body_.empty()) {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
      // POSTFIELDS makes curl send a body, while CUSTOMREQUEST puts the real method name on the
      // request line; PUT, PATCH and DELETE all go this way. The explicit size lets a body contain
      // NUL bytes. curl does not copy the data, so body_ has to stay alive until the transfer
      // ends.
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_.c_str());
      if (!body_.empty() || method_ != "GET") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body_.size()));
      }
    }

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> pinned(nullptr,
                                                                       curl_slist_free_all);
    if (pin_addresses_) {
      // A proxy would connect on its own, wherever the name leads it.
      curl_easy_setopt(handle, CURLOPT_PROXY, "");
      // Asked anew for each hop, so a redirect to another host gets addresses of its own. An error
      // here ends the hop before any connection is made.
      auto addresses = pin_addresses_(target_);
      if (!addresses) {
        return std::unexpected(make_error(Error::Kind::request, target_.href_without_credentials(),
                                          addresses.error()));
      }
      const std::string host = target_.host().value_or("");
      // A bracketed IPv6 literal, or a host that is itself the single address returned, involves
      // no name lookup and needs no entry.
      if (!host.starts_with('[') && *addresses != std::vector{host}) {
        pinned.reset(curl_slist_append(nullptr, pinned_host_entry(*addresses).c_str()));
        curl_easy_setopt(handle, CURLOPT_RESOLVE, pinned.get());
      }
    }

    // curl_slist_append copies the text but may return a new list head, hence the reassignment
    // each time.
    curl_slist* list = nullptr;
    for (const auto& header : headers_) {
      list = curl_slist_append(list, (header.name + ": " + header.value).c_str());
    }
    // curl adds these on its own unless told not to.
    list = curl_slist_append(list, "Expect:");
    // A name with nothing after the colon tells curl to leave that header out. Without it, a POST
    // with no body would still announce curl's default form type.
    if (body_.empty() && !has_header(headers_, "Content-Type")) {
      list = curl_slist_append(list, "Content-Type:");
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list,
                                                                            curl_slist_free_all);
    // curl keeps the pointer and not a copy, so header_list must hold the list until the transfer
    // is over.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Hop::on_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Hop::on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);

    CURLcode code = curl_easy_perform(handle);
    // Tested before the code: a handler that returned false makes curl report a write error, yet
    // the caller asked for the stop, so the head is returned as a success.
    if (stopped_) return head_;
    // curl reports a missed deadline from on_progress as a callback abort. Renaming it first gives
    // it the time-out text and flags below. An abort for a stopping worker keeps its code and is
    // neither a time-out nor a network failure.
    if (code == CURLE_ABORTED_BY_CALLBACK && timed_out_) code = CURLE_OPERATION_TIMEDOUT;
    if (code != CURLE_OK) {
      long os_errno = 0;
      curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
      // Once the head has been delivered, a failure belongs to the body; before that, to the
      // request.
      const auto kind = head_delivered_ ? Error::Kind::body : Error::Kind::request;
      return std::unexpected(make_error(
          kind, target_.href_without_credentials(), transfer_cause(code, details, os_errno),
          code == CURLE_OPERATION_TIMEDOUT, is_network_failure(code)));
    }
    // Covers a transfer that succeeded without header_line having delivered the head, so on_head
    // is still called.
    if (!head_delivered_ && !redirect_location_) deliver_head();
    return head_;
  }

  const std::optional<std::string>& redirect_location() const { return redirect_location_; }

 private:
  // "host:port:address,..." for curl's own resolver cache, which it then uses for this
  // name instead of asking the resolver again.
  std::string pinned_host_entry(const std::vector<std::string>& addresses) const {
    // curl matches an entry by host and port together, so the scheme's default port is filled in
    // when the URL names none. With port 443, an IPv4 address a and an IPv6 address b give
    // "host:443:a,[b]".
    std::string entry = target_.host().value_or("") + ":" +
                        std::to_string(target_.port_or_default().value_or(0)) + ":";
    for (std::size_t index = 0; index < addresses.size(); ++index) {
      const bool is_ipv6 = addresses[index].find(':') != std::string::npos;
      entry +=
          (index == 0 ? "" : ",") + (is_ipv6 ? "[" + addresses[index] + "]" : addresses[index]);
    }
    return entry;
  }

  void set_time_limits(CURL* handle, std::chrono::milliseconds timeout) {
    // A worker asked to stop (the program exits) ends its transfer at the next call.
    if (!timeout_covers_body_ || base::worker_can_stop()) {
      // curl calls the progress function only when NOPROGRESS is off, and it is on by default.
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Hop::on_progress);
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    }
    // Here curl itself limits the whole transfer, head and body; on_progress, if installed, then
    // only watches for a stop request.
    if (timeout_covers_body_) {
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
      return;
    }
    // In this mode the time limit applies to the head alone, so that a long stream is not cut off
    // while data still arrives.
    head_deadline_ = std::chrono::steady_clock::now() + timeout;
    // A transfer slower than one byte a second for this long counts as stalled, and curl ends it
    // as a time-out. The limit takes whole seconds, so 1500 ms becomes 2 and 200 ms becomes 1;
    // zero would switch the test off.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(timeout).count();
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<long long>(1, seconds)));
  }

  // Called about once a second while the transfer runs: the head's deadline, and the
  // body's when it has one, are kept here.
  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(self);
    // Comes before the other tests, so that a stop takes effect in both time-limit modes. A
    // nonzero return makes curl abort the transfer.
    if (base::worker_stop_requested()) return 1;
    if (hop->redirect_location_ || hop->timeout_covers_body_) return 0;
    const auto now = std::chrono::steady_clock::now();
    // Delivering the head switches from the head's deadline to the body's. Without a body time-out
    // no deadline remains, and only the stall limit can end a silent stream.
    if (hop->head_delivered_) {
      hop->timed_out_ = hop->body_deadline_ && now > *hop->body_deadline_;
    } else {
      hop->timed_out_ = now > hop->head_deadline_;
    }
    return hop->timed_out_ ? 1 : 0;
  }

  static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* self) {
    auto* hop = static_cast<Hop*>(self);
    const std::string_view line(data, size * count);
    // Any count other than the one given makes curl abort, so 0 is the way to stop from a
    // callback.
    return hop->header_line(line) ? size * count : 0;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* hop = static_cast<Hop*>(self);
    if (hop->redirect_location_) return size * count;  // a redirect's own body is dropped
    // Ensures that on_head comes before the first on_chunk. Normally header_line has already
    // delivered the head.
    if (!hop->head_delivered_ && !hop->deliver_head()) return 0;
    // Without an on_chunk handler the body is read and dropped.
    if (hop->handlers_.on_chunk && !hop->handlers_.on_chunk(std::string_view(data, size * count))) {
      hop->stopped_ = true;
      return 0;
    }
    return size * count;
  }

  bool header_line(std::string_view line) {
    // Every response starts with a status line, and an interim one is followed by another.
    // Clearing the headers keeps those of the interim response out of the final head.
    if (line.starts_with("HTTP/")) {
      head_.headers.clear();
      const std::size_t space = line.find(' ');
      // In "HTTP/1.1 200 OK" the space is at index 8, and the three characters from index 9 give
      // 200. A line without a space gives 0.
      head_.status = space == std::string_view::npos
                         ? 0
                         : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      return true;
    }
    const std::string_view content = trim(line);
    if (content.empty()) {
      // The end of one header block; interim (1xx) responses are passed over.
      if (head_.status >= 100 && head_.status < 200) return true;
      // A redirect status without a Location header leaves this unset, so the reply is delivered
      // like any other.
      if (is_redirect_status(head_.status)) redirect_location_ = head_.header("Location");
      return redirect_location_ || deliver_head();
    }
    const std::size_t colon = content.find(':');
    if (colon != std::string_view::npos) {
      // The split is at the first colon, so later colons stay in the value. A line without a colon
      // is ignored.
      head_.headers.push_back({std::string(trim(content.substr(0, colon))),
                               std::string(trim(content.substr(colon + 1)))});
    }
    return true;
  }

  // Sets the flag and starts the body's clock before calling on_head, so time spent in the handler
  // counts against the body time-out. A refusal by the handler sets stopped_, which run turns into
  // a normal return.
  bool deliver_head() {
    head_delivered_ = true;
    if (body_timeout_) body_deadline_ = std::chrono::steady_clock::now() + *body_timeout_;
    head_.url = target_.href();
    if (handlers_.on_head && !handlers_.on_head(head_)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  const bool timeout_covers_body_;
  const std::optional<std::chrono::milliseconds> body_timeout_;
  const std::function<Result<std::vector<std::string>>(const url::Url&)>& pin_addresses_;
  // Set and read only when the time limit does not cover the body.
  std::chrono::steady_clock::time_point head_deadline_;
  std::optional<std::chrono::steady_clock::time_point> body_deadline_;
  // Tells an abort for a missed deadline from one for a stopping worker; curl gives both the same
  // code.
  bool timed_out_ = false;
  const std::string& method_;
  const url::Url& target_;
  const std::vector<Header>& headers_;
  const std::string& body_;
  const StreamHandlers& handlers_;
  ResponseHead head_;
  bool head_delivered_ = false;
  // A handler ended the transfer on purpose, so the write error that curl then reports is not a
  // failure.
  bool stopped_ = false;
  std::optional<std::string> redirect_location_;
};

// "16 MiB" for whole mebibytes, else "1000 bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMebibyte = 1 << 20;
  // Zero is excluded because 0 % kMebibyte is also 0; it reads "0 bytes".
  if (bytes != 0 && bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Returns none when the target may be requested, which includes a request without a check. A
// refusal carries the check's own text, without the prefix and URL that make_error adds.
std::optional<Error> refused_target(const Request& request, const url::Url& target,
                                    Error::Kind kind) {
  if (!request.check_target) return std::nullopt;
  auto allowed = request.check_target(target);
  if (allowed) return std::nullopt;
  return Error{.kind = kind, .text = std::move(allowed.error())};
}

struct StatusPhrase {
  int status;
  std::string_view phrase;
};

// The standard reason phrases, by status code.
constexpr std::array kReasonPhrases{
    StatusPhrase{100, "Continue"},
    StatusPhrase{101, "Switching Protocols"},
    StatusPhrase{102, "Processing"},
    StatusPhrase{103, "Early Hints"},
    StatusPhrase{200, "OK"},
    StatusPhrase{201, "Created"},
    StatusPhrase{202, "Accepted"},
    StatusPhrase{203, "Non-Authoritative Information"},
    StatusPhrase{204, "No Content"},
    StatusPhrase{205, "Reset Content"},
    StatusPhrase{206, "Partial Content"},
    StatusPhrase{207, "Multi-Status"},
    StatusPhrase{208, "Already Reported"},
    StatusPhrase{226, "IM Used"},
    StatusPhrase{300, "Multiple Choices"},
    StatusPhrase{301, "Moved Permanently"},
    StatusPhrase{302, "Found"},
    StatusPhrase{303, "See Other"},
    StatusPhrase{304, "Not Modified"},
    StatusPhrase{305, "Use Proxy"},
    StatusPhrase{307, "Temporary Redirect"},
    StatusPhrase{308, "Permanent Redirect"},
    StatusPhrase{400, "Bad Request"},
    StatusPhrase{401, "Unauthorized"},
    StatusPhrase{402, "Payment Required"},
    StatusPhrase{403, "Forbidden"},
    StatusPhrase{404, "Not Found"},
    StatusPhrase{405, "Method Not Allowed"},
    StatusPhrase{406, "Not Acceptable"},
    StatusPhrase{407, "Proxy Authentication Required"},
    StatusPhrase{408, "Request Timeout"},
    StatusPhrase{409, "Conflict"},
    StatusPhrase{410, "Gone"},
    StatusPhrase{411, "Length Required"},
    StatusPhrase{412, "Precondition Failed"},
    StatusPhrase{413, "Payload Too Large"},
    StatusPhrase{414, "URI Too Long"},
    StatusPhrase{415, "Unsupported Media Type"},
    StatusPhrase{416, "Range Not Satisfiable"},
    StatusPhrase{417, "Expectation Failed"},
    StatusPhrase{418, "I'm a teapot"},
    StatusPhrase{421, "Misdirected Request"},
    StatusPhrase{422, "Unprocessable Entity"},
    StatusPhrase{423, "Locked"},
    StatusPhrase{424, "Failed Dependency"},
    StatusPhrase{425, "Too Early"},
    StatusPhrase{426, "Upgrade Required"},
    StatusPhrase{428, "Precondition Required"},
    StatusPhrase{429, "Too Many Requests"},
    StatusPhrase{431, "Request Header Fields Too Large"},
    StatusPhrase{451, "Unavailable For Legal Reasons"},
    StatusPhrase{500, "Internal Server Error"},
    StatusPhrase{501, "Not Implemented"},
    StatusPhrase{502, "Bad Gateway"},
    StatusPhrase{503, "Service Unavailable"},
    StatusPhrase{504, "Gateway Timeout"},
    StatusPhrase{505, "HTTP Version Not Supported"},
    StatusPhrase{506, "Variant Also Negotiates"},
    StatusPhrase{507, "Insufficient Storage"},
    StatusPhrase{508, "Loop Detected"},
    StatusPhrase{510, "Not Extended"},
    StatusPhrase{511, "Network Authentication Required"},
};

}  // namespace

// Replaces any earlier body, but a Content-Type already set, in any letter case, is kept.
void Request::set_json_body(const json::Json& value) {
  body = json::write_compact(value);
  if (!has_header(headers, "Content-Type")) headers.push_back({"Content-Type", "application/json"});
}

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  // When a header is repeated, the first one wins.
  for (const auto& header : headers) {
    if (equals_ignoring_case(header.name, name)) return header.value;
  }
  return std::nullopt;
}

// All checks on the request come before the first connection. A reply with an error status such as
// 404 is still a success here; an Error means that no complete reply was obtained.
Outcome<ResponseHead> send_streamed(const Request& request, const StreamHandlers& handlers) {
  ensure_curl_initialised();
  auto target = url::Url::parse(request.url);
  if (!target) return std::unexpected(make_error(Error::Kind::builder, "", target.error()));
  if (target->scheme() != "http" && target->scheme() != "https") {
    return std::unexpected(make_error(Error::Kind::builder, target->href_without_credentials(),
                                      "URL scheme is not allowed"));
  }
  if (!std::all_of(request.headers.begin(), request.headers.end(), is_valid_header)) {
    return std::unexpected(make_error(Error::Kind::builder, target->href_without_credentials(),
                                      "failed to parse header value"));
  }
  if (auto refusal = refused_target(request, *target, Error::Kind::builder)) {
    return std::unexpected(std::move(*refusal));
  }

  // One deadline spans the chain, so each hop gets only what the earlier ones left over.
  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  // Working copies, because redirects may change the method, drop headers and clear the body while
  // the caller's request stays as it was.
  std::string method = request.method;
  std::vector<Header> headers = request.headers;
  std::string body = request.body;
  for (int redirects = 0;; ++redirects) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a millisecond rounds down to 0, which curl would take as no time limit at all, so
    // it is treated as expired.
    if (left.count() <= 0) {
      return std::unexpected(make_error(Error::Kind::request, target->href_without_credentials(),
                                        "operation timed out (ETIMEDOUT)", true));
    }
    Hop hop(request, method, *target, headers, body, handlers);
    auto head = hop.run(left);
    if (!head || !hop.redirect_location()) return head;

    // A Location may be relative, so it is resolved against the URL of the hop that sent it;
    // target must not be replaced before this.
    auto next = url::Url::parse(*hop.redirect_location(), &*target);
    if (!next || (next->scheme() != "http" && next->scheme() != "https")) {
      return std::unexpected(make_error(Error::Kind::redirect, target->href_without_credentials(),
                                        next ? "URL scheme is not allowed" : next.error()));
    }
    if (auto refusal = refused_target(request, *next, Error::Kind::redirect)) {
      return std::unexpected(std::move(*refusal));
    }
    if (redirects == kMaxRedirects) {
      return std::unexpected(make_error(Error::Kind::redirect, next->href_without_credentials(),
                                        "too many redirects"));
    }
    // Headers are removed from the working copy, so credentials do not return if a later redirect
    // leads back to the first origin.
    if (next->origin() != target->origin()) {
      remove_headers(headers, {"Authorization", "Cookie", "Proxy-Authorization"});
    }
    const int status = head->status;
    // A 303 turns every method but HEAD into GET; 301 and 302 do so for POST alone. A PUT answered
    // with 302 is repeated as PUT with its body, and 307 and 308 keep method and body.
    if ((status == 303 && method != "HEAD") ||
        ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      body.clear();
      remove_headers(headers, {"Content-Type", "Content-Length"});
    }
    target = std::move(next);
  }
}

Outcome<Response> send(const Request& request) {
  Response response;
  bool too_long = false;
  StreamHandlers handlers{.on_head = nullptr, .on_chunk = [&](std::string_view chunk) {
                            // The body grows only by chunks that fit, so the subtraction cannot
                            // wrap. With a limit of 10 and 8 bytes held, a chunk of 3 exceeds the
                            // 2 left and is dropped whole.
                            if (request.max_body_bytes &&
                                chunk.size() > *request.max_body_bytes - response.body.size()) {
                              too_long = true;
                              return false;
                            }
                            response.body.append(chunk);
                            return true;
                          }};
  auto head = send_streamed(request, handlers);
  if (!head) return std::unexpected(std::move(head.error()));
  // Stopping from on_chunk makes send_streamed return a head and no error, so the overflow has to
  // be recognised by this flag.
  if (too_long) {
    auto final_url = url::Url::parse(head->url);
    return std::unexpected(make_error(
        Error::Kind::body, final_url ? final_url->href_without_credentials() : "",
        "the reply is larger than the " + size_text(*request.max_body_bytes) + " accepted"));
  }
  // Assigns only the head part of the response; the body gathered above stays in place.
  static_cast<ResponseHead&>(response) = std::move(*head);
  return response;
}

// The view points into the static table and stays valid for the life of the program. A status not
// in the table, such as 299, gives none.
std::optional<std::string_view> reason_phrase(int status) {
  const auto* found = std::ranges::find(kReasonPhrases, status, &StatusPhrase::status);
  if (found == kReasonPhrases.end()) return std::nullopt;
  return found->phrase;
}

// Replaces any check set before. The origin is taken from request.url at this moment, so the URL
// has to be set first. If it does not parse, origin stays empty, and send_streamed fails on the
// same URL before it asks the check.
void keep_to_origin(Request& request) {
  auto first = url::Url::parse(request.url);
  const std::string origin = first ? first->origin() : std::string();
  request.check_target = [origin](const url::Url& target) -> Status {
    if (target.origin() == origin) return {};
    return fail("redirect to another origin refused (" + target.href_without_credentials() + ")");
  };
}

}  // namespace mendrel::http
