#pragma once
// The window a capture will most likely take, kept redirected ahead of time.
// Last: Xlib's macros (Status, None, True...) clash with names of ours, so
// this header comes after every other one.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "backends/linux/display_linux.h"
#include "backends/linux/shared_image_linux.h"

#include <X11/extensions/Xdamage.h>

namespace kavelo::linux_backend {

// Keeps one window redirected into its off-screen pixmap on a connection of
// its own and follows its repaints (Damage), so that a capture of it needs
// no wait for the program to repaint after a redirect. Its thread sleeps
// until the window paints, changes or another window is asked for.
class WindowKeeper {
 public:
  explicit WindowKeeper(std::unique_ptr<Connection> conn);
  ~WindowKeeper();

  void keep(Window w);

  // The picture of `w`, read on the keeper's own connection once a repaint
  // under way (any paint the server has handled is counted) has been quiet
  // PAINT_QUIET. None when `w` is not the kept window or its pixmap does not
  // hold its whole picture yet.
  std::optional<platform::RgbaImage> read(Window w);

  // True when `w` is the window asked to be kept.
  bool wants(Window w);

  // How many paints of the kept window the keeper has seen.
  unsigned long paints();

 private:
  using Clock = std::chrono::steady_clock;

  void wake();
  void release();

  // On the keeper's thread: answers the read asked for.
  void answer_read();

  // Redirects `w`; its picture counts as whole once it has repainted.
  void take(Window w);

  // Under the lock: the pixmap is new (redirect, map, resize) and waits for
  // the program's repaint.
  void restart_settle();
  void handle_events();
  void run();

  std::unique_ptr<Connection> conn_;
  SharedImage shared_{conn_->display()};  // the keeper's thread alone
  int wake_[2] = {-1, -1};
  int damage_event_ = 0;
  bool has_damage_ = false;
  // The keeper's thread alone:
  Damage damage_ = 0;
  int width_ = 0, height_ = 0;
  // Guarded by the mutex (kept_ written by the thread only):
  std::mutex mutex_;
  std::condition_variable read_done_;
  bool stop_ = false;
  Window wanted_ = 0;
  Window kept_ = 0;
  bool settled_ = false;
  Clock::time_point settle_start_{};
  Clock::time_point last_paint_{};
  unsigned long paints_ = 0;
  Window read_window_ = 0;
  unsigned long reads_asked_ = 0;
  unsigned long reads_done_ = 0;
  std::optional<platform::RgbaImage> read_result_;
  std::mutex read_mutex_;  // one read at a time
  std::thread thread_;
};

}  // namespace kavelo::linux_backend
