/*
 * Builds the updater's GET requests and attaches the address rule to each as a callback, so the
 * rule is applied to the targets the HTTP client presents.
 */
#include "updater/update_requests.h"

#include "base/endpoints.h"

namespace mendrel::updater {
bool is_permitted_update_address(const url::Url& address, bool allow_loopback) {
  if (address.scheme() == "https") return true;
  return allow_loopback && address.scheme() == "http" && address.host() &&
         endpoints::is_loopback_host(*address.host());
}

http::Request update_request(std::string address, std::chrono::milliseconds timeout,
                             std::string_view refusal) {
  http::Request request("GET", std::move(address));
  request.headers = {{"User-Agent", kUserAgent}};
  request.timeout = timeout;
  // The refusal is copied into the callback because the request can outlive the text behind the
  // view.
  request.check_target = [refusal = std::string(refusal)](const url::Url& target) -> Status {
    if (is_permitted_update_address(target, endpoints::current().allow_loopback)) return {};
    return fail(refusal);
  };
  return request;
}

}  // namespace mendrel::updater
