#pragma once
// What the capture needs to know about other programs' windows. Coordinates
// are physical screen pixels. A WindowId is the platform's handle for a
// top-level or child window (an X11 window id here), carried in JSON as a
// signed 64-bit integer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace kavelo::platform {

using WindowId = std::int64_t;

using kavelo::Point;

struct Monitor {
  Rect bounds;        // screen pixels
  Rect work_area;     // bounds less panels and docks
  float scale = 1.0f; // 1.0 at 96 DPI
  bool primary = false;
};

// The pointer's position and a window's rectangle, as asked together.
struct CursorAndRect {
  std::optional<Point> cursor;
  std::optional<Rect> rect;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  virtual std::optional<WindowId> foreground_window() = 0;
  // The top-level window that holds `w` (itself when it is one).
  virtual std::optional<WindowId> root_window(WindowId w) = 0;
  virtual bool is_window(WindowId w) = 0;
  virtual std::uint32_t process_id(WindowId w) = 0;  // 0 when unknown
  virtual std::optional<std::string> process_image_path(std::uint32_t pid) = 0;
  virtual std::string class_name(WindowId w) = 0;    // empty when unknown
  virtual std::string title(WindowId w) = 0;         // empty when unknown
  virtual std::optional<Rect> window_rect(WindowId w) = 0;  // outer frame
  virtual std::optional<Rect> client_rect(WindowId w) = 0;  // in screen pixels
  // The window's visible frame where the window manager draws shadows
  // outside it; the window rectangle where it does not.
  virtual std::optional<Rect> frame_bounds(WindowId w) = 0;
  virtual bool is_visible(WindowId w) = 0;
  virtual bool is_minimized(WindowId w) = 0;
  virtual std::uint32_t dpi(WindowId w) = 0;  // 0 when unknown
  virtual std::vector<WindowId> child_windows(WindowId w) = 0;  // all descendants, in stacking order
  virtual std::vector<WindowId> top_level_windows() = 0;        // front to back
  virtual std::optional<Point> cursor_position() = 0;
  // cursor_position() and window_rect(w) together, for one who needs both:
  // a system whose calls each cost a round trip to a server answers them in
  // one.
  virtual CursorAndRect cursor_and_window_rect(WindowId w) { return {cursor_position(), window_rect(w)}; }
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::uint32_t own_process_id() = 0;
  // The window that owns `w` (a dialog's or tool window's main window), or
  // none. Backends that cannot tell answer none.
  virtual std::optional<WindowId> owner(WindowId) { return std::nullopt; }
};

}  // namespace kavelo::platform
