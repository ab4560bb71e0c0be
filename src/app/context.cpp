#include "app/context.h"

#include "app/windows.h"

namespace kavelo {

AppContext build_app_context(const EmbeddedFiles& files) {
  AppContext c;
  platform::WindowConfig& w = c.main_window;
  w.label = MAIN_WINDOW;
  w.page = "index.html";
  w.title = "Kavelo";
  w.width = 1280;
  w.height = 800;
  w.min_width = 960;
  w.min_height = 600;
  w.centered = true;
  w.resizable = true;
  w.decorations = false;
  w.transparent = false;
  w.shadow = true;
  w.always_on_top = false;
  w.skip_taskbar = false;
  w.focused = true;
  w.visible = true;
  w.file_drop = true;
  w.background = platform::Rgba{18, 17, 16, 255};

  const std::set<std::string> ops = {"close",         "hide",          "show",  "minimize",
                                     "setFocus",      "startDragging", "toggleMaximize", "emit"};
  c.allowed_window_ops = {{MAIN_WINDOW, ops}, {MINIBAR_WINDOW, ops}};
  c.icon_png.assign(files.icon_png.begin(), files.icon_png.end());
  c.files = files;
  return c;
}

}  // namespace kavelo
