// Where requests that a document or a model names may connect (the web tools, the media
// an export fetches): only to addresses on the public internet, never to this machine, a
// private or carrier-grade NAT network, a link-local, site-local, unspecified, multicast,
// reserved, benchmarking or documentation address (also when carried inside IPv6).
// Loopback stand-ins are reachable only while the endpoints allow
// them (tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"

namespace mendrel::http {

// `address` is an IPv4 or IPv6 address in text form, without brackets; anything else
// is not public.
bool is_public_address(std::string_view address);

// The addresses to connect to for the URL's host: the address it is written as, or
// every address its name resolves to, each of them allowed; else the refusal's text.
Result<std::vector<std::string>> allowed_addresses(const url::Url& target);

}  // namespace mendrel::http
