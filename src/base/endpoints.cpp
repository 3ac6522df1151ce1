/*
 * Holds one process-wide set of remote addresses, read through current() and overwritten by
 * replace() without a lock, so replacement has to come before other threads read it.
 */
#include "base/endpoints.h"

#include <arpa/inet.h>

#include <string>
#include <utility>

namespace mendrel::endpoints {
namespace {

RemoteEndpoints& in_force() {
  static RemoteEndpoints endpoints;
  return endpoints;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  // In host byte order the first octet is the top byte: 0x7F000001 >> 24 is 127.
  return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1 &&
         (ntohl(address.s_addr) >> 24) == 127;
}

const RemoteEndpoints& current() {
  return in_force();
}

void replace(RemoteEndpoints endpoints) {
  in_force() = std::move(endpoints);
}

std::string project_origin(std::string_view ref) {
  const auto& endpoints = current();
  if (endpoints.project_origin) return *endpoints.project_origin;
  return "https://" + std::string(ref) + "." + endpoints.project_domain;
}

}  // namespace mendrel::endpoints
