/*
 * Turns a store into its file text through its record keys.
 */
#include "agent/records.h"

namespace mendrel::agent {

std::string write_store_text(const AgentStore& store) {
  return json::write_pretty(Json(store));
}

}  // namespace mendrel::agent
