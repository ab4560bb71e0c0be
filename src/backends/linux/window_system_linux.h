#pragma once
// Other programs' windows on an X11 display (XWayland included). Window ids
// are X11 window ids; a program's top-level window is the one that carries
// WM_STATE (set by the window manager), else the child of the root.
//
// The foreground window and the facts of the few windows recently in front
// (their top-level window, process, class, title and size) are kept from the
// server's events, so that asking about them again, as the foreground
// tracker does every cycle, costs no round trip to the server.
#include <memory>
#include <mutex>

#include "base/result.h"
#include "backends/linux/display_linux.h"
#include "backends/linux/window_facts_linux.h"
#include "platform/window_system.h"

namespace kavelo::platform {

class X11WindowSystem : public WindowSystem {
 public:
  // `display` null: $DISPLAY.
  static Result<std::unique_ptr<X11WindowSystem>> open(const char* display = nullptr);

  std::optional<WindowId> foreground_window() override;
  std::optional<WindowId> root_window(WindowId w) override;
  bool is_window(WindowId w) override;
  std::uint32_t process_id(WindowId w) override;
  std::optional<std::string> process_image_path(std::uint32_t pid) override;
  std::string class_name(WindowId w) override;
  std::string title(WindowId w) override;
  std::optional<Rect> window_rect(WindowId w) override;
  std::optional<Rect> client_rect(WindowId w) override;
  std::optional<Rect> frame_bounds(WindowId w) override;
  bool is_visible(WindowId w) override;
  bool is_minimized(WindowId w) override;
  std::uint32_t dpi(WindowId w) override;
  std::vector<WindowId> child_windows(WindowId w) override;
  std::vector<WindowId> top_level_windows() override;
  std::optional<Point> cursor_position() override;
  CursorAndRect cursor_and_window_rect(WindowId w) override;
  std::vector<Monitor> monitors() override;
  std::uint32_t own_process_id() override;
  std::optional<WindowId> owner(WindowId w) override;

 private:
  explicit X11WindowSystem(std::unique_ptr<linux_backend::Connection> conn) : conn_(std::move(conn)) {}
  std::optional<Rect> rect_locked(unsigned long w);
  bool has_wm_state(unsigned long w);
  std::optional<unsigned long> client_below(unsigned long w);
  std::optional<unsigned long> top_level_locked(unsigned long w);
  std::uint32_t process_id_locked(unsigned long w);
  std::string class_name_locked(unsigned long w);
  std::string title_locked(unsigned long w);
  std::optional<Point> cursor_locked();
  std::optional<std::uint32_t> xft_dpi_locked();

  // The watched windows' facts.
  void take_events_locked();
  bool watch_locked(unsigned long w);
  // The facts of `w` brought up to date when it is watched, else null.
  linux_backend::WindowFacts* facts_locked(unsigned long w);
  // One fact of `w`: as kept, else read (and kept when `w` is watched).
  template <class T>
  T fact_locked(unsigned long w, std::optional<T> linux_backend::WindowFacts::*fact,
                T (X11WindowSystem::*read)(unsigned long));
  unsigned long ask_focus_locked();
  linux_backend::WatchedProperty watched_property(unsigned long atom);

  std::mutex mutex_;  // one request stream on the connection at a time
  std::unique_ptr<linux_backend::Connection> conn_;
  // Both guarded by mutex_. Eight windows: those of the few programs one
  // goes back and forth between, each with a child that may hold the focus.
  bool root_watched_ = false;
  linux_backend::WatchedWindows watched_{8};
};

}  // namespace kavelo::platform
