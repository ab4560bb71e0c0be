#pragma once
// The native window around a page: a plain Win32 window made from a
// WindowConfig (frameless or framed, sizes in logical pixels turned into
// physical ones for the monitor's DPI), with the resize edges of a frameless
// window, its minimum size, moving it from the page's drag regions, and the
// rectangle the web view fills. No web view here: the shell puts one in.
#include <windows.h>

#include <functional>
#include <memory>

#include "backends/windows/handles_win.h"
#include "base/result.h"
#include "platform/window_shell.h"

namespace kavelo::win_backend {

// Width of the resize band of a frameless window at 96 DPI; the web view
// leaves it uncovered so the window itself sees the mouse there.
inline constexpr int RESIZE_BAND = 5;

// Hit-test of a frameless window: within `band` pixels of an edge of
// `window` (screen pixels) the edge or corner when the window can be resized
// and is not maximised, else the client area; outside the window nowhere.
LRESULT frameless_hit_test(const RECT& window, POINT screen_point, int band, bool resizable, bool maximized);

// The window's rectangle in physical pixels: its logical size at `scale`,
// at its logical position, centred in `work_area`, or at `fallback` (the
// system's choice) when it has neither.
RECT initial_frame_rect(const platform::WindowConfig& config, const RECT& work_area, double scale, POINT fallback);

class ShellFrame {
 public:
  struct Events {
    // The user or a page asks the window to close; true keeps it open.
    std::function<bool()> on_close;
    // The web view's rectangle in client coordinates changed.
    std::function<void(const RECT& content)> on_content_resized;
    // The window is being destroyed.
    std::function<void()> on_destroyed;
  };

  // Creates the window (hidden; show() shows it as the configuration says).
  static Result<std::unique_ptr<ShellFrame>> create(const platform::WindowConfig& config, Events events);
  ~ShellFrame();
  ShellFrame(const ShellFrame&) = delete;
  ShellFrame& operator=(const ShellFrame&) = delete;

  HWND hwnd() const { return hwnd_; }
  const platform::WindowConfig& config() const { return config_; }
  // The web view's rectangle in client coordinates: the client area, less
  // the resize band of a frameless resizable window that is not maximised.
  RECT content_rect() const;
  // The band at the window's current DPI.
  int band() const;

  // Shows the window the first time as the configuration says (activated
  // or not); later shows it in its current state without activating it.
  void show();
  void hide();
  void unminimize();
  void focus();
  void minimize();
  void toggle_maximize();
  // Moves the window with the mouse while the left button is held (a press
  // on a drag region).
  void start_drag();
  // Asks to close: the close handler may keep the window.
  void request_close();

 private:
  ShellFrame(platform::WindowConfig config, Events events);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  bool frameless() const { return !config_.decorations; }

  platform::WindowConfig config_;
  Events events_;
  HWND hwnd_ = nullptr;
  GdiObject<HBRUSH> background_;
  bool shown_once_ = false;
};

}  // namespace kavelo::win_backend
