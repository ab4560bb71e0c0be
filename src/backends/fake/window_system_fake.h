#pragma once
// A scripted window system for tests: windows are plain records a test sets
// up (and may change at any time); children are kept in the order added.
// It keeps the contract the real backends keep (tests/platform).
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace kavelo::fake_backend {

struct FakeWindow {
  std::uint32_t pid = 0;
  std::string class_name;
  std::string title;
  Rect rect{0, 0, 800, 600};      // screen pixels
  std::optional<Rect> client;     // screen pixels; none: the call fails
  std::optional<Rect> frame;      // none: the window rectangle
  bool visible = true;
  bool minimized = false;
  std::uint32_t dpi = 0;          // 0: unknown
  std::optional<platform::WindowId> parent;
  std::optional<platform::WindowId> owner;  // a top-level window's owner
};

// A program's window as most tests want it: the client area fills its
// rectangle, at 96 DPI; a child when it names its parent.
FakeWindow program_window(std::uint32_t pid, std::string class_name, std::string title, Rect rect,
                          std::optional<platform::WindowId> parent = std::nullopt);

class FakeWindowSystem : public platform::WindowSystem {
 public:
  // Adds a window (a child when it names a parent); returns its id.
  platform::WindowId add(FakeWindow window);
  // Adds the window under a chosen id, or replaces the one that has it.
  void put(platform::WindowId id, FakeWindow window);
  void remove(platform::WindowId w);
  // Changes a window in place.
  template <class F>
  void edit(platform::WindowId w, F change) {
    std::lock_guard lock(mutex_);
    change(windows_.at(w));
  }

  void set_foreground(std::optional<platform::WindowId> w);
  void set_cursor(std::optional<platform::Point> p);
  void set_process_path(std::uint32_t pid, std::optional<std::string> path);
  void set_monitors(std::vector<platform::Monitor> monitors);
  void set_own_pid(std::uint32_t pid);
  // How often process_image_path was asked.
  int image_path_reads() const;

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

 private:
  const FakeWindow* find(platform::WindowId w) const;
  void descendants(platform::WindowId w, std::vector<platform::WindowId>& out) const;

  mutable std::mutex mutex_;
  platform::WindowId next_id_ = 0x1000;
  std::map<platform::WindowId, FakeWindow> windows_;
  std::vector<platform::WindowId> order_;  // creation order
  std::optional<platform::WindowId> foreground_;
  std::optional<platform::Point> cursor_;
  std::map<std::uint32_t, std::string> paths_;
  std::vector<platform::Monitor> monitors_;
  std::uint32_t own_pid_ = 1;
  int image_path_reads_ = 0;
};

}  // namespace kavelo::fake_backend
