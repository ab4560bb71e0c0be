#include "app/windows.h"

#include "app/setup.h"
#include "platform/tray.h"

namespace kavelo {

LogicalPoint minibar_position(const platform::Monitor& m) {
  double s = m.scale > 0 ? static_cast<double>(m.scale) : 1.0;
  double mx = m.bounds.left;
  double my = m.bounds.top;
  double mw = static_cast<double>(m.bounds.right) - static_cast<double>(m.bounds.left);
  return {mx / s + (mw / s - MINIBAR_WIDTH) * 0.5, my / s + 6};
}

platform::WindowConfig minibar_window(const std::optional<platform::Monitor>& monitor) {
  platform::WindowConfig w;
  w.label = MINIBAR_WINDOW;
  w.page = "index.html?view=minibar";
  w.title = "Kavelo capture";
  w.width = MINIBAR_WIDTH;
  w.height = MINIBAR_HEIGHT;
  w.resizable = false;
  w.decorations = false;
  w.transparent = true;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.focused = false;
  w.visible = true;
  if (monitor) {
    LogicalPoint p = minibar_position(*monitor);
    w.x = p.x;
    w.y = p.y;
  }
  return w;
}

void set_minibar_visible(AppState& state, bool show) {
  auto* shell = state.platform.shell;
  if (!shell) return;
  if (shell->has_window(MINIBAR_WINDOW)) {
    (void)(show ? shell->show(MINIBAR_WINDOW) : shell->hide(MINIBAR_WINDOW));
    return;
  }
  if (!show) return;
  (void)shell->create_window(minibar_window(shell->primary_monitor()));
}

bool on_main_window_close(AppState& state) {
  // A hidden window can only come back through the tray (or a second
  // launch); where no tray host shows the icon, closing quits instead, so
  // the program never lingers out of the user's reach.
  if (state.platform.tray && !state.platform.tray->host_available()) {
    on_tray_menu(state, "quit");
    return true;
  }
  if (state.platform.shell) (void)state.platform.shell->hide(MAIN_WINDOW);
  return true;
}

void on_second_instance(AppState& state, const std::vector<std::string>&, const std::string&) {
  reveal_main_window(state);
}

}  // namespace kavelo
