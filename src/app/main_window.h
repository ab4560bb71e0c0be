#pragma once
// The main window as the parts below the application reach it: its label and
// bringing it to the front after a capture, a connector's capture or a
// sign-in. The rest of the program's windows (the capture bar, closing and
// second launches) belong to app/windows.
#include "app/app_state.h"
#include "platform/window_shell.h"

namespace kavelo {

inline constexpr const char* MAIN_WINDOW = "main";

// Un-minimises, shows and focuses the main window; callable from any thread.
inline void reveal_main_window(AppState& state) {
  auto* shell = state.platform.shell;
  if (!shell || !shell->has_window(MAIN_WINDOW)) return;
  // Each step is best effort and does not stop the next.
  (void)shell->unminimize(MAIN_WINDOW);
  (void)shell->show(MAIN_WINDOW);
  (void)shell->focus(MAIN_WINDOW);
}

}  // namespace kavelo
