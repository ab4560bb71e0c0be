#pragma once
// Other programs' windows through user32 and the desktop window manager. A
// WindowId is the HWND's value. Every thread that asks is made per-monitor
// DPI aware (version 2) on its first call, so rectangles and the cursor come
// in physical screen pixels whatever the caller's thread was set to.
#include <windows.h>

#include "platform/window_system.h"

namespace kavelo::win_backend {

HWND hwnd_of(platform::WindowId id);
platform::WindowId id_of(HWND hwnd);

class WindowsWindowSystem : public platform::WindowSystem {
 public:
  std::optional<platform::WindowId> foreground_window() override;
  std::optional<platform::WindowId> root_window(platform::WindowId w) override;
  bool is_window(platform::WindowId w) override;
  std::uint32_t process_id(platform::WindowId w) override;
  std::optional<std::string> process_image_path(std::uint32_t pid) override;
  std::string class_name(platform::WindowId w) override;
  std::string title(platform::WindowId w) override;
  std::optional<Rect> window_rect(platform::WindowId w) override;
  std::optional<Rect> client_rect(platform::WindowId w) override;
  std::optional<Rect> frame_bounds(platform::WindowId w) override;
  bool is_visible(platform::WindowId w) override;
  bool is_minimized(platform::WindowId w) override;
  std::uint32_t dpi(platform::WindowId w) override;
  std::vector<platform::WindowId> child_windows(platform::WindowId w) override;
  std::vector<platform::WindowId> top_level_windows() override;
  std::optional<platform::Point> cursor_position() override;
  std::vector<platform::Monitor> monitors() override;
  std::uint32_t own_process_id() override;
  std::optional<platform::WindowId> owner(platform::WindowId w) override;
};

// The desktop window manager's extended frame bounds; none where it cannot
// answer (Wine answers E_NOTIMPL).
std::optional<Rect> dwm_frame_bounds(HWND hwnd);

}  // namespace kavelo::win_backend
