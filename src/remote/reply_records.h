// Records read from Supabase Management API replies. Every field is optional: a
// missing key and null read as absent; callers check what they need themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_record.h"

namespace mendrel::remote {

// Only the host is kept from a project's "database" object. A host is therefore two steps deep:
// the object can be absent, and an object that is there can still lack its host.
struct SupabaseProjectDatabase {
  std::optional<std::string> host;

  static constexpr auto json_fields() {
    using R = SupabaseProjectDatabase;
    return json::record("SupabaseProjectDatabase", json::optional("host", &R::host));
  }
};

// A reply with just a name and a ref leaves the other members empty, which differs from a key that
// is present with an empty string.
struct SupabaseProjectResponse {
  std::optional<SupabaseProjectDatabase> database;
  std::optional<std::string> name;
  std::optional<std::string> organization_slug;
  std::optional<std::string> ref;
  std::optional<std::string> status;

  static constexpr auto json_fields() {
    using R = SupabaseProjectResponse;
    return json::record("SupabaseProjectResponse", json::optional("database", &R::database),
                        json::optional("name", &R::name),
                        json::optional("organization_slug", &R::organization_slug),
                        json::optional("ref", &R::ref), json::optional("status", &R::status));
  }
};

// The name and the key value are independent: an entry can carry a name while api_key is empty, so
// finding an entry by name doesn't prove it holds a key.
struct SupabaseApiKeyResponse {
  std::optional<std::string> api_key;
  std::optional<std::string> description;
  std::optional<std::string> name;

  static constexpr auto json_fields() {
    using R = SupabaseApiKeyResponse;
    return json::record("SupabaseApiKeyResponse", json::optional("api_key", &R::api_key),
                        json::optional("description", &R::description),
                        json::optional("name", &R::name));
  }
};

}  // namespace mendrel::remote
