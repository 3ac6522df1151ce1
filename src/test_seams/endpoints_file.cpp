/*
 * Reads a JSON file of endpoint replacements and puts them in force for the whole process. The
 * text is parsed into optional fields, each field present is laid over a default set of endpoints,
 * and the origins and the database host address must be loopback. The finished set replaces the
 * current one only after the whole file was accepted, so a bad file changes nothing. This has to
 * run before the program starts, as the entry point does, which ends with code 2 on a failure.
 */
#include "test_seams/endpoints_file.h"

#include <glib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/glib_handle.h"
#include "base/json_record.h"
#include "base/url.h"

namespace mendrel::test_seams {
namespace {

// Each port is optional by itself, so a file may move one and leave the others at their constants.
struct PortsFile {
  std::optional<std::uint16_t> direct;
  std::optional<std::uint16_t> session_pooler;
  std::optional<std::uint16_t> transaction_pooler;

  static constexpr auto json_fields() {
    using R = PortsFile;
    return json::record("DatabasePorts", json::optional("direct", &R::direct),
                        json::optional("sessionPooler", &R::session_pooler),
                        json::optional("transactionPooler", &R::transaction_pooler));
  }
};

// The file as parsed, before any check of its values. The fields are optional so that an absent
// key can be told from one that is present but empty or false.
struct EndpointsFile {
  std::optional<std::string> management_api_origin;
  std::optional<std::string> project_origin;
  std::optional<std::string> pooler_domain;
  std::optional<PortsFile> database_ports;
  std::optional<std::string> database_host_address;
  std::optional<std::string> database_ca_file;
  std::optional<std::uint32_t> wait_ms;
  std::optional<std::string> github_api_origin;
  std::optional<std::string> github_web_origin;
  std::optional<bool> allow_loopback;

  static constexpr auto json_fields() {
    using R = EndpointsFile;
    return json::record("RemoteEndpoints",
                        json::optional("managementApiOrigin", &R::management_api_origin),
                        json::optional("projectOrigin", &R::project_origin),
                        json::optional("poolerDomain", &R::pooler_domain),
                        json::optional("databasePorts", &R::database_ports),
                        json::optional("databaseHostAddress", &R::database_host_address),
                        json::optional("databaseCaFile", &R::database_ca_file),
                        json::optional("waitMs", &R::wait_ms),
                        json::optional("githubApiOrigin", &R::github_api_origin),
                        json::optional("githubWebOrigin", &R::github_web_origin),
                        json::optional("allowLoopback", &R::allow_loopback));
  }
};

// An http(s) origin on a loopback host, written without a trailing slash.
Result<std::string> loopback_origin(std::string_view key, const std::string& text) {
  auto parsed = url::Url::parse(text);
  const bool fits = parsed && (parsed->scheme() == "http" || parsed->scheme() == "https") &&
                    parsed->host() && endpoints::is_loopback_host(*parsed->host()) &&
                    !parsed->has_credentials() && parsed->pathname() == "/" && !parsed->query() &&
                    !parsed->fragment();
  if (!fits) return fail(std::string(key) + " must be an http(s) origin on a loopback address.");
  return parsed->origin();
}

Status apply_origin(std::string_view key, const std::optional<std::string>& text,
                    std::string& target) {
  // An absent key is a success and leaves the target's constant alone.
  if (!text) return {};
  auto origin = loopback_origin(key, *text);
  if (!origin) return fail(origin.error());
  target = *origin;
  return {};
}

}  // namespace

Result<endpoints::RemoteEndpoints> read_endpoints_file(std::string_view text) {
  auto file = json::read_text<EndpointsFile>(text);
  if (!file) return fail(file.error());
  endpoints::RemoteEndpoints out;
  // The list is built before the loop begins, so all three are applied first and the earliest
  // failure in this order is reported. Targets already changed do not matter then, because the set
  // is dropped with the failure.
  for (auto status : {
           apply_origin("managementApiOrigin", file->management_api_origin,
                        out.management_api_origin),
           apply_origin("githubApiOrigin", file->github_api_origin, out.github_api_origin),
           apply_origin("githubWebOrigin", file->github_web_origin, out.github_web_origin),
       }) {
    if (!status) return fail(status.error());
  }
  if (file->project_origin) {
    auto origin = loopback_origin("projectOrigin", *file->project_origin);
    if (!origin) return fail(origin.error());
    out.project_origin = *origin;
  }
  if (file->database_host_address) {
    // The bare "::1" is accepted besides whatever the host test takes.
    if (!endpoints::is_loopback_host(*file->database_host_address) &&
        *file->database_host_address != "::1") {
      return fail("databaseHostAddress must be a loopback address.");
    }
    out.database_host_address = file->database_host_address;
  }
  if (file->pooler_domain) out.pooler_domain = *file->pooler_domain;
  if (file->database_ca_file) out.database_ca_file = *file->database_ca_file;
  if (file->wait_ms) out.wait_ms = *file->wait_ms;
  if (file->allow_loopback) out.allow_loopback = *file->allow_loopback;
  if (const auto& ports = file->database_ports) {
    // Falls back to the value already in the set: a file with only "direct" changes that port and
    // keeps both poolers.
    out.database_ports.direct = ports->direct.value_or(out.database_ports.direct);
    out.database_ports.session_pooler =
        ports->session_pooler.value_or(out.database_ports.session_pooler);
    out.database_ports.transaction_pooler =
        ports->transaction_pooler.value_or(out.database_ports.transaction_pooler);
  }
  return out;
}

Status apply_endpoints_from_environment() {
  const char* path = std::getenv(kEndpointsVariable);
  // An unset variable and an empty one both mean that there is nothing to replace, and count as
  // success.
  if (!path || !*path) return {};
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  const bool read = g_file_get_contents(path, &contents, &length, &error);
  // Both handles take ownership right after the call, so each return below frees the text and the
  // error. They live to the end of the function, which keeps the message and the view of the
  // contents valid.
  const base::TextHandle owned_contents(contents);
  const base::ErrorHandle owned_error(error);
  if (!read) return fail(std::string(kEndpointsVariable) + ": " + error->message);
  // The length is passed along, so a zero byte inside the file does not cut the text short.
  auto endpoints = read_endpoints_file(std::string_view(contents, length));
  if (!endpoints) return fail(std::string(kEndpointsVariable) + ": " + endpoints.error());
  endpoints::replace(std::move(*endpoints));
  return {};
}

}  // namespace mendrel::test_seams
