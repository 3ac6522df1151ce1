// Round trips per second of a trivial command through the headless shell and the
// real dispatcher: argument object in, command looked up and run, JSON text out.
// Usage: dispatch_bench [round trips, default 1000000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "main/dispatcher.h"
#include "platform/headless/shell_headless.h"

int main(int argc, char** argv) {
  using namespace mendrel;
  const long rounds = argc > 1 ? std::atol(argv[1]) : 1000000;

  platform::ShellContext context;
  platform::WindowConfig main_window;
  main_window.label = "main";
  context.windows.push_back(main_window);
  platform::AppBuilder builder;
  builder.invoke_handler = commands::dispatch_command;
  platform::HeadlessApp app(context, std::move(builder), std::filesystem::temp_directory_path());
  if (!app.start()) return 1;

  // The same shape the page sends: a command name and an arguments object.
  const platform::Json args = {{"fullscreen", false}};
  long answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) {
    answered += app.invoke("window_set_fullscreen", args).ok ? 1 : 0;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (answered != rounds) return 1;
  std::printf("window_set_fullscreen: %ld round trips in %.3f s: %.0f per second, %.2f us each\n",
              rounds, elapsed.count(), rounds / elapsed.count(), 1e6 * elapsed.count() / rounds);
  return 0;
}
