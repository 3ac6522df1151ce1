/*
 * Fills the reply structs from parsed JSON, binding key names to optional members. The key names
 * and members here match those in each struct's json_fields, so a renamed or added key has to
 * change in both places.
 */
#include "remote/reply_records.h"

namespace mendrel::remote {

Status read_json(const json::Node& node, SupabaseProjectDatabase& out) {
  return json::RecordReader("SupabaseProjectDatabase").optional("host", out.host).read(node);
}

Status read_json(const json::Node& node, SupabaseProjectResponse& out) {
  return json::RecordReader("SupabaseProjectResponse")
      .optional("database", out.database)
      .optional("name", out.name)
      .optional("organization_slug", out.organization_slug)
      .optional("ref", out.ref)
      .optional("status", out.status)
      .read(node);
}

Status read_json(const json::Node& node, SupabaseApiKeyResponse& out) {
  return json::RecordReader("SupabaseApiKeyResponse")
      .optional("api_key", out.api_key)
      .optional("description", out.description)
      .optional("name", out.name)
      .read(node);
}

}  // namespace mendrel::remote
