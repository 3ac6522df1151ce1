// Commands that reach outside the program: the renderer console, links and paths
// handed to the desktop, the file manager and the clipboard.
#include <cstdint>
#include <iostream>

#include "base/paths.h"
#include "base/text.h"
#include "base/url.h"
#include "database/database.h"
#include "main/dispatcher.h"
#include "main/shell_open.h"
#include "platform/desktop.h"
#include "workspace/delete.h"

namespace mendrel::commands {
namespace {

// A missing source is written as "renderer" and a missing line as 0: level 2 with message "x" and
// neither of them gives "[Mendrel Renderer:2] x (renderer:0)".
void log_renderer_console(std::int64_t level, const std::string& message,
                          const std::optional<std::string>& source_id,
                          std::optional<std::int64_t> line) {
  // One write per line so that lines of concurrent writers do not interleave.
  std::string text = "[Mendrel Renderer:" + std::to_string(level) + "] " + message + " (" +
                     source_id.value_or("renderer") + ":" + std::to_string(line.value_or(0)) +
                     ")\n";
  // The flush puts each line out at once instead of leaving it in the stream's buffer.
  std::cout << text << std::flush;
}

// Links leave the program only over TLS, or over plain http to this machine.
bool is_secure_link(const url::Url& link) {
  if (link.scheme() == "https") return true;
  // The host is optional, so it is tested before it is dereferenced, and an http link without one
  // is refused. The names must match as a whole: "localhost.example" does not pass as "localhost".
  const auto& host = link.host();
  return link.scheme() == "http" && host &&
         (*host == "localhost" || *host == "127.0.0.1" || *host == "[::1]");
}

// Trims and parses the text, then hands over the parsed link's own `href()` instead of the raw
// input, so that the link that was checked is the link that is opened.
Status open_external(const std::string& text) {
  auto link = url::Url::parse(text::trim_whitespace(text));
  if (!link) return fail(link.error());
  if (!is_secure_link(*link)) return fail("Mendrel only opens secure external links.");
  return open_with_shell(link->href());
}

// Takes a path from anywhere on the machine, unlike `reveal_in_workspace`, which goes through the
// workspace's path rules. Text of blanks alone is refused before the path is resolved, and a path
// that cannot be made canonical ends in an error.
Status reveal_path(const std::string& file_path) {
  const std::string trimmed = text::trim_whitespace(file_path);
  if (trimmed.empty()) return fail("Path is required.");
  auto canonical = canonicalize_path(trimmed);
  if (!canonical) return fail(canonical.error());
  return reveal_in_explorer(path_to_string(*canonical));
}

Status reveal_in_workspace(const std::shared_ptr<AppState>& state, const std::string& file_path) {
  auto resolved = workspace::resolve_path(*state, file_path);
  if (!resolved) return fail(resolved.error());
  return reveal_in_explorer(*resolved);
}

// Answers the empty text when the folder was handed over, else the failure's text.
Result<std::string> open_in_workspace(const std::shared_ptr<AppState>& state,
                                      const std::string& file_path) {
  // The two failures travel differently: a path that does not resolve fails the command, while a
  // refusal by `open_with_shell` is a successful answer carrying the error text. Callers have to
  // look at the text as well.
  auto resolved = workspace::resolve_path(*state, file_path);
  if (!resolved) return fail(resolved.error());
  auto opened = open_with_shell(*resolved);
  return opened ? std::string() : opened.error();
}

// The clipboard receives the resolved path, not the text the page sent.
Status copy_workspace_path(const std::shared_ptr<AppState>& state, const std::string& file_path) {
  auto resolved = workspace::resolve_path(*state, file_path);
  if (!resolved) return fail(resolved.error());
  return platform::clipboard_write_text(*resolved);
}

// What the clipboard holds of one kind; none when it holds nothing of that kind.
template <class T>
Result<std::optional<T>> held_or_none(platform::ClipboardResult<T> read) {
  // Keeps three outcomes apart: a value, an empty clipboard as a success without a value, and
  // every other failure as an error with its text.
  if (read) return std::optional<T>(std::move(*read));
  if (read.error() == platform::ClipboardFailure::empty) return std::optional<T>();
  return fail(platform::clipboard_failure_text(read.error()));
}

Result<std::optional<std::string>> read_clipboard_text() {
  return held_or_none(platform::clipboard_read_text());
}

// Text and image are read one after the other, so an answer can hold both. An empty kind is no
// error, but a real failure of either read fails the whole command, even if the other succeeded.
Result<Json> read_clipboard_content() {
  auto text = read_clipboard_text();
  if (!text) return fail(text.error());
  Json content = {{"text", answer_json(*text)}, {"image", nullptr}};
  auto image = held_or_none(platform::clipboard_read_image());
  if (!image) return fail(image.error());
  // Two layers are unwrapped here: the first `*` opens the result, the second the optional image.
  // Without an image the field keeps the null set above.
  if (*image) {
    const auto& held = **image;
    content["image"] = {{"width", held.width}, {"height", held.height}, {"rgba", held.rgba}};
  }
  return content;
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  define_command(table, "app_log_renderer_console",
                 inputs(i64_arg("level"), string_arg("message"), optional_string_arg("sourceId"),
                        optional_i64_arg("line")),
                 log_renderer_console);
  define_command(table, "app_open_external", inputs(string_arg("url")), open_external);
  define_command(table, "app_reveal_path", inputs(string_arg("filePath")), reveal_path);
  // One description of the state input serves the three workspace commands below.
  const auto state = state_input<AppState>("state");
  define_command(table, "workspace_reveal", inputs(state, string_arg("filePath")),
                 reveal_in_workspace);
  define_command(table, "workspace_open_path", inputs(state, string_arg("filePath")),
                 open_in_workspace);
  define_command(table, "workspace_copy_path", inputs(state, string_arg("filePath")),
                 copy_workspace_path);
  define_command(table, "clipboard_read_text", inputs(), read_clipboard_text);
  define_command(table, "clipboard_read_content", inputs(), read_clipboard_content);
}

}  // namespace mendrel::commands
