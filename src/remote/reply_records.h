// Records read from Supabase Management API replies. Every field is optional: a
// missing key and null read as absent; callers check what they need themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"

namespace mendrel::remote {

struct SupabaseProjectDatabase {
  std::optional<std::string> host;
};

struct SupabaseProjectResponse {
  std::optional<SupabaseProjectDatabase> database;
  std::optional<std::string> name;
  std::optional<std::string> organization_slug;
  std::optional<std::string> ref;
  std::optional<std::string> status;
};

struct SupabaseApiKeyResponse {
  std::optional<std::string> api_key;
  std::optional<std::string> description;
  std::optional<std::string> name;
};

// Readers for json::read_text / json::read_value (object or positional array form).
Status read_json(const json::Node& node, SupabaseProjectDatabase& out);
Status read_json(const json::Node& node, SupabaseProjectResponse& out);
Status read_json(const json::Node& node, SupabaseApiKeyResponse& out);

}  // namespace mendrel::remote
