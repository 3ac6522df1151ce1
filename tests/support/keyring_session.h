// Runs a test again in a child process that has a credential store of its own:
// a private D-Bus session with gnome-keyring unlocked in a fresh home, or no
// session bus at all. The child runs the test body; the parent checks its outcome.
//
//   TEST(Suite, Name) {
//     if (auto run = testing::rerun_with_keyring(testing::Keyring::unlocked)) {
//       EXPECT_TRUE(run->passed) << run->output;
//       return;
//     }
//     ... the body, run in the child ...
//   }
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace mendrel::testing {

enum class Keyring { unlocked, unavailable };

struct ChildRun {
  bool passed = false;
  std::string output;  // standard output and standard error of the child
};

inline constexpr const char* kInChildVariable = "MENDREL_TEST_KEYRING_CHILD";

// Nothing in the child; in the parent, the child's outcome.
inline std::optional<ChildRun> rerun_with_keyring(Keyring keyring) {
  if (std::getenv(kInChildVariable) != nullptr) return std::nullopt;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();

  TempDir home;
  const std::string runtime = (home.path() / "run").string();
  g_mkdir_with_parents(runtime.c_str(), 0700);
  gchar* password = g_uuid_string_random();
  gchar** environment = g_get_environ();
  auto set = [&](const char* name, const std::string& value) {
    environment = g_environ_setenv(environment, name, value.c_str(), TRUE);
  };
  set(kInChildVariable, "1");
  set("HOME", home.path().string());
  set("XDG_DATA_HOME", (home.path() / "data").string());
  set("XDG_CONFIG_HOME", (home.path() / "config").string());
  set("XDG_CACHE_HOME", (home.path() / "cache").string());
  set("XDG_RUNTIME_DIR", runtime);
  set("MENDREL_TEST_KEYRING_PASSWORD", password);
  g_free(password);

  std::vector<std::string> command;
  if (keyring == Keyring::unlocked) {
    command = {"dbus-run-session",
               "--",
               "sh",
               "-c",
               "printf %s \"$MENDREL_TEST_KEYRING_PASSWORD\" | "
               "gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
               "sh"};
  } else {
    // No session bus: nothing answers for the Secret Service.
    set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-bus");
  }
  command.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  command.push_back(filter);
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  ChildRun run;
  if (g_spawn_sync(nullptr, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                   &err, &status, &error)) {
    run.output = std::string(out) + err;
    // The body must really have run there, not been filtered away.
    run.passed =
        g_spawn_check_wait_status(status, nullptr) &&
        run.output.find("[       OK ] " + filter.substr(filter.find('=') + 1)) != std::string::npos;
  } else {
    run.output = error->message;
    g_error_free(error);
  }
  g_free(out);
  g_free(err);
  g_strfreev(environment);
  return run;
}

}  // namespace mendrel::testing
