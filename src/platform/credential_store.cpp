#include "platform/credential_store.h"

#include <libsecret/secret.h>

namespace mendrel::platform {
namespace {

constexpr const char* kService = "mendrel";

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"org.mendrel.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

std::string take_error_text(GError* error) {
  std::string text = error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

}  // namespace

Status write_credential(const std::string& account, const std::string& secret) {
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  const std::string label = std::string(kService) + " " + account;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error,
      "service", kService, "account", account.c_str(), nullptr);
  secret_value_unref(value);
  if (!stored) return fail(error != nullptr ? take_error_text(error) : "the secret was not stored");
  return {};
}

Result<std::optional<std::string>> read_credential(const std::string& account) {
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service", kService,
                                         "account", account.c_str(), nullptr);
  if (error != nullptr) return fail(take_error_text(error));
  if (value == nullptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes, length);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(secret));
}

Status delete_credential(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(credential_schema(), nullptr, &error, "service", kService, "account",
                             account.c_str(), nullptr);
  if (error != nullptr) return fail(take_error_text(error));
  return {};
}

}  // namespace mendrel::platform
