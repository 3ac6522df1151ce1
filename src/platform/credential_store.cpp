#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "base/glib_handle.h"
#include "platform/main_thread.h"
#include "platform/worker_set.h"

namespace mendrel::platform {
namespace {

constexpr const char* kService = "mendrel";

// A locked keyring makes the Secret Service wait on its unlock prompt for as long
// as the prompt stays open; a call gets this long, enough to type the password.
constexpr int kAnswerWaitSeconds = 15;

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

using SecretValueHandle = base::GlibHandle<SecretValue, secret_value_unref>;

std::mutex workers_mutex;
std::weak_ptr<WorkerSet> credential_workers;

std::shared_ptr<WorkerSet> workers_for_calls() {
  std::lock_guard lock(workers_mutex);
  return credential_workers.lock();
}

// Runs one store call on a worker and waits for it, keeping the window responsive
// when waiting on the main thread. A call still running when the time is up is
// cancelled, which dismisses its prompt: it then changes nothing. The keyring may
// take its time to honour the cancel and the window must not wait for it, so the
// call is left to the worker set, which cancels it again at exit and joins it with
// the others. Without a set (the store used on its own), the call has a thread of
// its own and is waited for.
template <class T>
Result<T> with_time_limit(std::function<Result<T>(GCancellable*)> call) {
  const base::ObjectHandle<GCancellable> cancellable(g_cancellable_new());
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto answer = promise->get_future();
  auto run = [promise, call = std::move(call),
              worker_cancellable = base::ObjectHandle<GCancellable>(
                  G_CANCELLABLE(g_object_ref(cancellable.get())))](std::stop_token stop) {
    const std::stop_callback cancel_at_stop(
        stop, [&worker_cancellable] { g_cancellable_cancel(worker_cancellable.get()); });
    promise->set_value(call(worker_cancellable.get()));
  };
  std::jthread own_thread;
  if (auto workers = workers_for_calls()) {
    if (auto started = workers->start(std::move(run)); !started) return fail(started.error());
  } else {
    own_thread = std::jthread(std::move(run));
  }
  const auto ready = [&answer](std::chrono::milliseconds wait) {
    return answer.wait_for(wait) == std::future_status::ready;
  };
  const std::chrono::seconds limit(kAnswerWaitSeconds);
  const bool answered =
      on_main_thread() ? pump_main_until([&] { return ready(std::chrono::milliseconds(0)); },
                                         static_cast<int>(std::chrono::milliseconds(limit).count()))
                       : ready(limit);
  if (!answered) {
    g_cancellable_cancel(cancellable.get());
    return fail("the keyring did not answer within " + std::to_string(kAnswerWaitSeconds) +
                " seconds (is it locked?)");
  }
  return answer.get();
}

}  // namespace

void run_credential_calls_in(std::weak_ptr<WorkerSet> workers) {
  std::lock_guard lock(workers_mutex);
  credential_workers = std::move(workers);
}

Status check_credential_store() {
  return with_time_limit<void>([](GCancellable* cancellable) -> Status {
    GError* error = nullptr;
    const base::ObjectHandle<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
    if (service == nullptr)
      return fail(base::take_error_message(error, "the store did not answer"));
    return {};
  });
}

Status write_credential(const std::string& account, const std::string& secret) {
  return with_time_limit<void>([account, secret](GCancellable* cancellable) -> Status {
    const SecretValueHandle value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = std::string(kService) + " " + account;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), cancellable,
        &error, "service", kService, "account", account.c_str(), nullptr);
    if (!stored) return fail(base::take_error_message(error, "the secret was not stored"));
    return {};
  });
}

Result<std::optional<std::string>> read_credential(const std::string& account) {
  return with_time_limit<std::optional<std::string>>(
      [account](GCancellable* cancellable) -> Result<std::optional<std::string>> {
        GError* error = nullptr;
        const SecretValueHandle value(
            secret_password_lookup_binary_sync(credential_schema(), cancellable, &error, "service",
                                               kService, "account", account.c_str(), nullptr));
        if (error != nullptr) return fail(base::take_error_message(error, "unknown error"));
        if (value == nullptr) return std::optional<std::string>();
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::optional<std::string>(std::string(bytes, length));
      });
}

Status delete_credential(const std::string& account) {
  return with_time_limit<void>([account](GCancellable* cancellable) -> Status {
    GError* error = nullptr;
    secret_password_clear_sync(credential_schema(), cancellable, &error, "service", kService,
                               "account", account.c_str(), nullptr);
    if (error != nullptr) return fail(base::take_error_message(error, "unknown error"));
    return {};
  });
}

}  // namespace mendrel::platform
