#include "platform/page_message.h"

namespace mendrel::platform {

Status read_json(const json::Node& node, PageMessage& out) {
  if (node.kind() != json::Node::Kind::object) {
    return fail(node.invalid_type("struct PageMessage"));
  }
  auto status = json::RecordReader("PageMessage")
                    .defaulted("drag", out.drag, false)
                    .defaulted("command", out.command, std::string())
                    .defaulted("bytes", out.bytes, false)
                    .defaulted("args", out.args, json::Json::object())
                    .read(node);
  if (!status) return status;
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
