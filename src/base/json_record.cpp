/*
 * Builds the error texts for the record reading templates, which find out what is wrong with a
 * record and hand the returned text to fail().
 */
#include "base/json_record.h"

#include <string>

namespace mendrel::json {

std::string duplicate_field_error(const Member& member) {
  return with_position("duplicate field `" + member.key + "`", member.key_end);
}

std::string missing_field_error(const Node& node, std::string_view key) {
  return node.error_at_end("missing field `" + std::string(key) + "`");
}

std::string invalid_record_length(const Node& node, std::size_t given, std::string_view name,
                                  std::size_t count) {
  return node.error_at_end("invalid length " + std::to_string(given) + ", expected struct " +
                           std::string(name) + " with " + std::to_string(count) +
                           (count == 1 ? " element" : " elements"));
}

// Needs more than `count` elements, so that index `count` exists: it is the first element without
// a field. For a value not read from text, 3 elements and a count of 2 give "invalid length 3".
std::string surplus_elements_error(const Node& node, std::size_t count) {
  // Text is read as it streams: the surplus element is where reading stops.
  const Node& surplus = node.elements()[count];
  if (surplus.from_text()) return with_position("trailing characters", surplus.start());
  return "invalid length " + std::to_string(node.elements().size()) +
         ", expected fewer elements in array";
}

}  // namespace mendrel::json
