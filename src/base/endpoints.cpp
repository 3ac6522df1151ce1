#include "base/endpoints.h"

#include <utility>

namespace mendrel::endpoints {
namespace {

RemoteEndpoints& in_force() {
  static RemoteEndpoints endpoints;
  return endpoints;
}

}  // namespace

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
