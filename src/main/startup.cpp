/*
 * Brings the process up, wires its parts together and winds it down. `run` clears secrets from the
 * environment, fills a builder with hooks, generates the configuration on a separate thread and
 * hands both to the GTK event loop. The loop then calls back into `setup_app`, which opens the
 * database and registers the shared state objects, and into `on_run_event`, which releases the
 * shortcut and waits for the workers. The two callbacks share no variables: the worker set is
 * managed by the app in the first and looked up by its type in the second.
 */
#include "main/startup.h"

#include <glib.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "agent/message_stream.h"
#include "agent/session_store.h"
#include "base/secret_environment.h"
#include "database/database.h"
#include "github/binding.h"
#include "main/asset_scheme.h"
#include "main/dispatcher.h"
#include "main/focus_shortcut.h"
#include "main/font_scheme.h"
#include "platform/credential_store.h"
#include "platform/gtk/shell_gtk.h"
#include "platform/worker_set.h"
#include "remote/sync_pass.h"
#include "settings/shortcut_settings.h"
#include "updater/update_status.h"
#include "workspace/drafts.h"
#include "workspace/watcher.h"
namespace mendrel::startup {

const std::string_view kRendererConsoleForwarder = R"js((function () {
  if (window.__MENDREL_RENDERER_CONSOLE_FORWARDER__) return;
  Object.defineProperty(window, "__MENDREL_RENDERER_CONSOLE_FORWARDER__", { value: true });
  var levels = [["debug", 0], ["log", 1], ["info", 1], ["warn", 2], ["error", 3]];
  var sourcePattern = /(?:at\s+.*\()?(.+?):(\d+):(\d+)\)?$/;
  function findSource() {
    var stack = new Error().stack || "";
    var lines = String(stack).split("\n").slice(3);
    var line = lines.find(function (text) { return text.indexOf(":") !== -1; });
    var match = line ? line.match(sourcePattern) : null;
    if (!match) return { sourceId: String(window.location.href), line: 0 };
    return { sourceId: match[1], line: Number(match[2]) };
  }
  function describe(value) {
    if (typeof value === "string") return value;
    if (value instanceof Error) return value.stack || value.message;
    try {
      var json = JSON.stringify(value);
      if (typeof json === "string") return json;
    } catch (error) {}
    return String(value);
  }
  levels.forEach(function (entry) {
    var name = entry[0];
    var original = console[name];
    if (typeof original !== "function") return;
    console[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      try {
        var source = findSource();
        var ipc = window.__MENDREL_IPC__;
        if (ipc && typeof ipc.invoke === "function") {
          var pending = ipc.invoke("app_log_renderer_console", {
            level: entry[1],
            message: args.map(describe).join(" "),
            sourceId: source.sourceId,
            line: source.line,
          });
          if (pending && typeof pending.catch === "function") pending.catch(function () {});
        }
      } catch (error) {}
      return original.apply(console, args);
    };
  });
})();
)js";

std::optional<std::string> database_name_from_environment() {
  const char* value = std::getenv("MENDREL_DB_NAME");
  // The -1 makes the check run up to the terminating zero. A variable that is set but empty passes
  // and gives an empty name, which `database_path` treats differently from no name.
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

std::filesystem::path database_path(const std::filesystem::path& data_dir,
                                    const std::optional<std::string>& name) {
  // The default stands in only for an absent name. With the folder "/d", no name gives
  // "/d/mendrel.sqlite", "a.db" gives "/d/a.db", "/x/a.db" stays as it is, and an empty name gives
  // "/d/".
  const std::string file_name = name.value_or("mendrel.sqlite");
  if (file_name.empty()) return data_dir.string() + "/";
  return data_dir / file_name;  // an absolute name replaces the folder
}

platform::AppBuilder build_app_builder(std::shared_ptr<main_window::WindowMaximizedStates> states) {
  platform::AppBuilder builder;
  builder.append_init_script(kRendererConsoleForwarder);
  builder.single_instance = main_window::on_second_instance;
  builder.global_shortcut = focus_shortcut_handler;
  // The hook captures the shared pointer by value, so the maximized states live as long as the
  // hook does.
  builder.window_event_hook = [states](platform::App& app, std::shared_ptr<platform::Window> window,
                                       const platform::WindowEvent& event) {
    main_window::on_window_event(app, *states, window, event);
  };
  builder.page_load_hook = main_window::on_page_load;
  builder.schemes.emplace_back("mendrel-asset", schemes::serve_asset_request);
  builder.schemes.emplace_back("mendrel-font",
                               platform::answering_at_once(schemes::serve_font_request));
  builder.setup = setup_app;
  builder.invoke_handler = commands::dispatch_command;
  builder.run_event_hook = on_run_event;
  return builder;
}

// Without a data folder or a database the setup fails. Later troubles, with leftover agent writes,
// the media listener or the shortcut settings, are only reported on standard error and the start
// goes on.
Status setup_app(platform::App& app) {
  const auto name = database_name_from_environment();
  auto data_dir = app.app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  auto state = initialize_database(database_path(*data_dir, name));
  if (!state) return fail(state.error());
  // Every background worker runs in this set, from the start-up sync pass on.
  auto workers = std::make_shared<platform::WorkerSet>();
  // The set is reachable in two ways: managed by the app, where `on_run_event` finds it at exit,
  // and through the state, which the sync pass started below receives. Both have to be in place
  // before that pass.
  app.manage(workers);
  state->workers = workers;
  platform::run_credential_calls_in(workers);
  if (auto removed = agent::remove_interrupted_store_writes(state->database_path); !removed) {
    std::cerr << "Mendrel could not remove unfinished agent store writes: " << removed.error()
              << std::endl;
  }
  main_window::remove_main_window_decorations(app);
  main_window::schedule_main_window_reveal(app, main_window::kRevealFallbackMs);
  remote::spawn_remote_sync(*state, "startup");
  // The media player cannot load custom schemes; without the listener media
  // still load through the custom scheme wherever the page can use it.
  if (auto prefix = schemes::start_asset_listener(app, *state); prefix) {
    // Has to happen before the state is copied into its managed object below.
    state->asset_url_prefix = std::move(*prefix);
  } else {
    std::cerr << "Mendrel failed to start the media listener: " << prefix.error() << std::endl;
  }
  // This copies the state. Changes made to the local `state` after this line do not reach the
  // commands, which work on the managed copy.
  app.manage(std::make_shared<AppState>(*state));
  app.manage(std::make_shared<workspace::MarkdownWatcherState>());
  app.manage(std::make_shared<workspace::DraftStore>(*data_dir / "drafts"));
  auto focus_state = std::make_shared<FocusShortcutState>();
  app.manage(focus_state);
  app.manage(std::make_shared<github::GitHubBindingState>());
  app.manage(std::make_shared<agent::AgentStreamState>());
  // The updater's state is the last one managed.
  app.manage(std::make_shared<updater::UpdaterState>());
  // The focus state is already managed here, so the registration works on the same object that the
  // shortcut commands receive.
  if (auto shortcuts = settings::load_shortcut_settings(*state); shortcuts) {
    register_focus_shortcut(app, *focus_state, shortcuts->focus_mendrel);
  } else {
    std::cerr << "Mendrel failed to load focus shortcut settings: " << shortcuts.error()
              << std::endl;
  }
  return {};
}

void on_run_event(platform::App& app, platform::RunEventKind event) {
  switch (event) {
    case platform::RunEventKind::ExitRequested:
      unregister_focus_shortcut(app);
      break;
    case platform::RunEventKind::Exit:
      // Repeated from the exit request, so the shortcut is also released when the loop ends
      // without one; the call must therefore tolerate running twice.
      unregister_focus_shortcut(app);
      // The set is absent if setup failed before managing it, hence the null test. The wait is
      // bounded by `kWorkerExitLimit`, and work still running after it is only reported.
      if (auto workers = app.try_state<platform::WorkerSet>();
          workers && !workers->stop_and_join(platform::kWorkerExitLimit)) {
        std::cerr << "Mendrel left background work unfinished at exit." << std::endl;
      }
      break;
    default:
      break;
  }
}

Result<config::GeneratedContext> build_context_on_own_thread(
    const config::EmbeddedAssetTable& assets) {
  // The job lives in this function's frame while the other thread writes to it. That holds only
  // because the thread is joined before the function returns.
  struct Job {
    const config::EmbeddedAssetTable* assets;
    std::optional<config::GeneratedContext> context;
    bool failed = false;
  } job{&assets, std::nullopt};
  auto body = [](void* data) -> void* {
    auto& job = *static_cast<Job*>(data);
    // An exception leaving a thread's body would terminate the process at once, so it is turned
    // into a message and a flag that the joining side reads.
    try {
      job.context = config::build_generated_context(*job.assets);
    } catch (const std::exception& error) {
      std::cerr << "creating the generated context panicked: " << error.what() << std::endl;
      job.failed = true;
    }
    return nullptr;
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, body, &job);
  pthread_attr_destroy(&attributes);
  // No thread exists in this case, so there is nothing to join and the job was never touched.
  if (started != 0) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // A failed build ends the process here with status 101, whereas a thread that could not be
  // created is returned as an error, for which `run` answers 1.
  if (job.failed || !job.context) std::exit(101);
  return std::move(*job.context);
}

int run(int argc, char** argv, const config::EmbeddedAssetTable& assets) {
  // Before any thread, and before WebKit starts its processes with this environment.
  base::withdraw_secret_variables();
  auto maximized_states = std::make_shared<main_window::WindowMaximizedStates>();
  auto builder = build_app_builder(maximized_states);
  auto context = build_context_on_own_thread(assets);
  if (!context) {
    std::cerr << context.error() << std::endl;
    return 1;
  }
  return platform::run_gtk_app(config::shell_context(*context), std::move(builder), argc, argv);
}

}  // namespace mendrel::startup
