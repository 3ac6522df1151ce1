/*
 * Brings the window labelled "main" into view and tracks which windows are maximized. A finished
 * page load starts a short timer that reveals the window, and a rebuilt window also gets a longer
 * one in case its page never finishes loading. Window events compare each window with the flag
 * last sent for its label, under the states' mutex, and a destroyed window gives up its flag and
 * its Markdown watches.
 */
#include "main/main_window.h"

#include <algorithm>
#include <iostream>

#include "workspace/watcher.h"

namespace mendrel::main_window {

using platform::App;
using platform::Window;

void remove_main_window_decorations(App& app) {
  if (auto window = app.get_window(kMainLabel)) (void)window->set_decorations(false);
}

void schedule_main_window_reveal(App& app, int delay_ms) {
  // A timer of the event loop: earlier timers are not cancelled, and the
  // visibility check makes every reveal after the first harmless.
  app.run_on_main_after(delay_ms, [&app] { reveal_main_window_if_hidden(app); });
}

void reveal_main_window_if_hidden(App& app) {
  auto window = app.get_window(kMainLabel);
  if (!window) return;
  auto visible = window->is_visible();
  if (visible && *visible) return;
  (void)window->show();
}

void focus_or_recreate_main_window(App& app) {
  if (auto window = app.get_window(kMainLabel)) {
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    return;
  }
  const auto& windows = app.context().windows;
  // The rebuilt window takes its settings from the configured entry with the same label; without
  // one there is nothing to build from.
  auto config = std::ranges::find(windows, std::string(kMainLabel), &platform::WindowConfig::label);
  if (config == windows.end()) {
    std::cerr << "Mendrel failed to recreate the main window: Missing main window configuration."
              << std::endl;
    return;
  }
  if (auto created = app.create_window(*config); !created) {
    std::cerr << "Mendrel failed to recreate the main window: " << created.error() << std::endl;
    return;
  }
  // The frame goes before a reveal is scheduled. If the page finishes loading, the 80 ms timer
  // shows the window and this 3000 ms one then finds it visible.
  remove_main_window_decorations(app);
  schedule_main_window_reveal(app, kRevealFallbackMs);
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::string&) {
  focus_or_recreate_main_window(app);
}

void on_page_load(App& app, std::shared_ptr<Window> window, platform::PageLoadStage stage) {
  if (window->label() == kMainLabel && stage == platform::PageLoadStage::Finished) {
    schedule_main_window_reveal(app, kRevealAfterLoadMs);
  }
}

void on_window_event(App& app, WindowMaximizedStates& states, const std::shared_ptr<Window>& window,
                     const platform::WindowEvent& event) {
  using Kind = platform::WindowEventKind;
  switch (event.kind) {
    // Any of these may accompany a change of the maximized state; the sync sends nothing when the
    // flag is unchanged.
    case Kind::Resized:
    case Kind::Moved:
    case Kind::Focused:
    case Kind::Unfocused:
      sync_window_maximized_state(app, states, *window);
      break;
    case Kind::Destroyed: {
      {
        // With the flag forgotten, a later window under this label reports its first state afresh.
        // The inner block ends the lock before the watches are stopped.
        std::lock_guard lock(states.mutex);
        states.flags.erase(window->label());
      }
      if (auto watches = app.try_state<workspace::MarkdownWatcherState>()) {
        (void)workspace::stop_window_markdown_watches(*watches, window->label());
      }
      break;
    }
    default:
      break;
  }
}

void sync_window_maximized_state(App& app, WindowMaximizedStates& states, Window& window) {
  auto maximized = window.is_maximized();
  if (!maximized) return;
  {
    std::lock_guard lock(states.mutex);
    // A label's first reading is inserted and sent even when false; later ones are sent only on a
    // change. Readings of false, false, true, true send false once and true once.
    auto [entry, added] = states.flags.try_emplace(window.label(), *maximized);
    if (!added && entry->second == *maximized) return;
    entry->second = *maximized;
  }
  // The lock has ended here, so it is not held while the event goes out.
  app.emit("window:maximized-changed", platform::Json(*maximized));
}

}  // namespace mendrel::main_window
