#include "platform/page_message.h"

#include <string_view>
#include <unordered_set>

namespace mendrel::platform {
namespace {

// The arguments reach a command as a generic value, which keeps only the last of
// a repeated key: a key given twice anywhere in the message is refused here, as
// the record reader refuses a field given twice.
Status refuse_repeated_keys(const json::Node& node) {
  if (node.kind() == json::Node::Kind::array) {
    for (const json::Node& element : node.elements()) {
      if (auto status = refuse_repeated_keys(element); !status) return status;
    }
  } else if (node.kind() == json::Node::Kind::object) {
    std::unordered_set<std::string_view> keys;
    for (const json::Member& member : node.members()) {
      if (!keys.insert(member.key).second) {
        return fail(json::with_position("duplicate field `" + member.key + "`", member.key_end));
      }
      if (auto status = refuse_repeated_keys(member.value); !status) return status;
    }
  }
  return {};
}

}  // namespace

Status read_json(const json::Node& node, PageMessage& out) {
  if (node.kind() != json::Node::Kind::object) {
    return fail(node.invalid_type("struct PageMessage"));
  }
  if (auto status = refuse_repeated_keys(node); !status) return status;
  if (auto status = json::read_record(node, out); !status) return status;
  const bool fits = out.bytes ? out.args.is_array() : out.args.is_object();
  if (!fits) {
    return fail("invalid type: " + json::describe_value(out.args) + ", expected " +
                (out.bytes ? "a sequence" : "a map") + " for `args`");
  }
  return {};
}

Result<PageMessage> read_page_message(std::string_view text) {
  auto message = json::read_text<PageMessage>(text);
  if (!message) return fail("The call could not be read: " + message.error());
  return message;
}

}  // namespace mendrel::platform
