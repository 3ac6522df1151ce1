// URLs as web browsers parse and write them (the WHATWG URL Standard), and the
// application/x-www-form-urlencoded form of queries and bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace mendrel::url {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class Url {
 public:
  // Parses an absolute URL, or a reference relative to `base`. Failures read
  // "relative URL without a base", "empty host", "invalid port number",
  // "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
  // "invalid international domain name" or "relative URL with a cannot-be-a-base base".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // The whole URL in its serialised form.
  std::string href() const;
  // The serialised form without user name and password, for messages and logs.
  std::string href_without_credentials() const;

  const std::string& scheme() const { return scheme_; }  // lower case, without ':'
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  // The serialised host ("example.com", "127.0.0.1", "[::1]"); none for "mailto:x".
  const std::optional<std::string>& host() const { return host_; }
  // The explicit port; a scheme's default port is never kept.
  std::optional<std::uint16_t> port() const { return port_; }
  std::optional<std::uint16_t> port_or_default() const;
  std::string pathname() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  const std::optional<std::string>& query() const { return query_; }        // without '?'
  const std::optional<std::string>& fragment() const { return fragment_; }  // without '#'
  // "scheme://host[:port]" for http(s), ws(s) and ftp; "null" for every other scheme.
  std::string origin() const;

  // The query read as form pairs, and replaced by form pairs (an empty list removes it).
  QueryPairs search_params() const;
  void set_search_params(const QueryPairs& pairs);
  void clear_credentials();

 private:
  friend class Parser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The file URL of an absolute path, each segment percent-encoded; none for a relative path.
std::optional<Url> file_url_from_path(std::string_view absolute_path);
// The local path of a file URL with an empty host: its segments percent-decoded. None for
// another scheme, a host other than this machine, or a path holding a NUL byte.
std::optional<std::string> file_url_to_path(const Url& url);

// The default port of a special scheme ("http" 80, "https" 443, ...).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space becomes
// "+", every other byte "%XX".
std::string form_encode(std::string_view text);
std::string form_serialize(const QueryPairs& pairs);
// Splits at '&', then at the first '='; '+' reads as a space, then percent-decodes.
QueryPairs form_parse(std::string_view text);

// "%XX" sequences become their bytes; anything else stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace mendrel::url
