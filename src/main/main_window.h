// The window "main": frame removal, reveal, bringing it forward or rebuilding
// it, and the `window:maximized-changed` event.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shell.h"

namespace mendrel::main_window {

inline constexpr const char* kMainLabel = "main";
inline constexpr int kRevealAfterLoadMs = 80;
inline constexpr int kRevealFallbackMs = 3000;

// The maximized flag last sent per window label.
struct WindowMaximizedStates {
  std::mutex mutex;
  std::map<std::string, bool> flags;
};

void remove_main_window_decorations(platform::App& app);
// Reveals "main" after the delay.
void schedule_main_window_reveal(platform::App& app, int delay_ms);
// Shows "main" when it is hidden or its visibility cannot be read; never focuses.
void reveal_main_window_if_hidden(platform::App& app);
void focus_or_recreate_main_window(platform::App& app);

void on_second_instance(platform::App& app, const std::vector<std::string>& args,
                        const std::string& cwd);
void on_page_load(platform::App& app, std::shared_ptr<platform::Window> window,
                  platform::PageLoadStage stage);
void on_window_event(platform::App& app, WindowMaximizedStates& states,
                     const std::shared_ptr<platform::Window>& window,
                     const platform::WindowEvent& event);
void sync_window_maximized_state(platform::App& app, WindowMaximizedStates& states,
                                 platform::Window& window);

}  // namespace mendrel::main_window
