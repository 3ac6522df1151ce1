// The export commands: the export itself and pandoc's status for the page.
#include "main/dispatcher.h"
#include "workspace/export/export_markdown.h"
#include "workspace/export/pandoc.h"

namespace mendrel::commands {
namespace {

// The request record, read with the record reader's own texts.
Result<workspace::MarkdownExportRequest> take_export_request(const Invocation& call) {
  auto value = arg_json(call, "request");
  if (!value) return fail(value.error());
  auto request = json::read_value<workspace::MarkdownExportRequest>(*value);
  if (!request) return fail(invalid_args_text(call.command, "request", request.error()));
  return request;
}

}  // namespace

void register_export_commands(CommandTable& table) {
  define_command(
      table, "workspace_export_markdown",
      inputs(state_input<AppState>("state"), &take_export_request),
      [](const std::shared_ptr<AppState>& state, const workspace::MarkdownExportRequest& request) {
        return workspace::workspace_export_markdown(*state, request);
      });
  define_command(table, "workspace_check_pandoc", inputs(),
                 [] { return workspace::workspace_check_pandoc(); });
}

}  // namespace mendrel::commands
