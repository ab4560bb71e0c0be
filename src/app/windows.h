#pragma once
// The main window and the mini capture bar.
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_window.h"
#include "platform/window_shell.h"

namespace kavelo {

inline constexpr const char* MINIBAR_WINDOW = "minibar";
inline constexpr double MINIBAR_WIDTH = 318;
inline constexpr double MINIBAR_HEIGHT = 46;

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

// Top centre of the monitor, 6 logical pixels below its top edge. The
// monitor's bounds are physical pixels; the result is logical pixels.
LogicalPoint minibar_position(const platform::Monitor& monitor);

// The capture bar's window, placed on `monitor` when one is known.
platform::WindowConfig minibar_window(const std::optional<platform::Monitor>& monitor);

// Shows (creating on first use) or hides the capture bar; failures ignored.
void set_minibar_visible(AppState& state, bool show);

// The main window's close request: hide it and keep it; without a tray host
// to bring it back, quit as the tray's quit item does. Returns true (the
// close is cancelled).
bool on_main_window_close(AppState& state);

void on_second_instance(AppState& state, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace kavelo
