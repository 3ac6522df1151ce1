#include "updater/update_requests.h"

#include <arpa/inet.h>

#include "base/endpoints.h"

namespace mendrel::updater {
namespace {

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool is_permitted_update_address(const url::Url& address, bool allow_loopback) {
  if (address.scheme() == "https") return true;
  return allow_loopback && address.scheme() == "http" && address.host() &&
         is_loopback_host(*address.host());
}

http::Request update_request(std::string address, std::chrono::milliseconds timeout,
                             std::string_view refusal) {
  http::Request request("GET", std::move(address));
  request.headers = {{"User-Agent", kUserAgent}};
  request.timeout = timeout;
  request.check_target = [refusal = std::string(refusal)](const url::Url& target) -> Status {
    if (is_permitted_update_address(target, endpoints::current().allow_loopback)) return {};
    return fail(refusal);
  };
  return request;
}

}  // namespace mendrel::updater
