// The export commands: the export itself, the web images the page inlines for one, and
// pandoc's status for the page.
#include "export/export_markdown.h"
#include "export/export_media.h"
#include "export/pandoc.h"
#include "main/dispatcher.h"

namespace mendrel::commands {
namespace {

// The request record, read with the record reader's own texts.
Result<exporting::MarkdownExportRequest> take_export_request(const Invocation& call) {
  auto value = arg_json(call, "request");
  if (!value) return fail(value.error());
  auto request = json::read_value<exporting::MarkdownExportRequest>(*value);
  if (!request) return fail(invalid_args_text(call.command, "request", request.error()));
  return request;
}

}  // namespace

void register_export_commands(CommandTable& table) {
  // An export waits on pandoc or the browser, up to minutes.
  define_worker_command(
      table, "workspace_export_markdown",
      inputs(state_input<AppState>("state"), &take_export_request),
      [](const std::shared_ptr<AppState>& state, const exporting::MarkdownExportRequest& request) {
        return exporting::workspace_export_markdown(*state, request);
      });
  // A web image may take its whole time limit: fetched off the main thread.
  define_worker_command(
      table, "workspace_fetch_export_medium",
      inputs(state_input<AppState>("state"), string_arg("url")),
      [](const std::shared_ptr<AppState>& state, const std::string& url) -> Result<json::Json> {
        auto data_url = exporting::export_medium_data_url(*state, url);
        if (!data_url) return fail(data_url.error());
        return json::Json{{"dataUrl", *data_url}};
      });
  // Finding pandoc's version starts it, which may take its whole time limit.
  define_worker_command(table, "workspace_check_pandoc", inputs(),
                        [] { return exporting::workspace_check_pandoc(); });
}

}  // namespace mendrel::commands
