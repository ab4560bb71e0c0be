#pragma once
// Window pictures on X11. A capture session redirects the window into an
// off-screen pixmap through the Composite extension (so covered parts come
// back whole), waits until the program has repainted it (Damage extension),
// and reads the named pixmap; the content print reads the window directly.
// The window a capture will most likely take is kept redirected ahead of
// time, so its capture need not wait for that repaint, and is read on the
// keeper's own connection through memory it shares with the server.
#include <memory>
#include <mutex>
#include <string>

#include "backends/linux/display_linux.h"
#include "platform/screen_grabber.h"

namespace kavelo::linux_backend {
class WindowKeeper;
}

namespace kavelo::platform {

class X11ScreenGrabber : public ScreenGrabber {
 public:
  // `display` null: $DISPLAY. Every session opens a connection of its own.
  explicit X11ScreenGrabber(const char* display = nullptr);
  ~X11ScreenGrabber() override;

  Result<std::unique_ptr<CaptureSession>> start_session(WindowId window, CaptureBorder border,
                                                        FrameHandler on_frame) override;
  Result<Print> print_window(WindowId window) override;
  // Keeps `window` redirected (Composite) with its repaints followed, so a
  // capture of it reads its pixmap without waiting for a repaint.
  void expect_capture(WindowId window) override;

 private:
  std::string display_name_;
  bool has_display_name_ = false;
  std::mutex print_mutex_;
  std::unique_ptr<linux_backend::Connection> print_conn_;
  std::mutex keeper_mutex_;
  std::unique_ptr<linux_backend::WindowKeeper> keeper_;  // the window of expect_capture
};

}  // namespace kavelo::platform
