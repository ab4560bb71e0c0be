/*
 * Implements the X11 grabber on connections of its own: each capture session opens a fresh
 * connection, checks for Composite 0.2 or newer and that the window still exists, then hands the
 * connection to the session. Window prints share one lazily opened connection under print_mutex_.
 * A WindowKeeper, created on the first non-zero window passed to expect_capture, is given to a
 * session only when it already wants that window.
 */
#include "backends/linux/screen_grabber_linux.h"

#include <system_error>

#include "backends/linux/capture_session_linux.h"
#include "backends/linux/pixel_conversion_linux.h"
#include "backends/linux/window_keeper_linux.h"

#include <X11/extensions/Xcomposite.h>

namespace kavelo::platform {

// has_display_name_ keeps an explicit empty name apart from null, which means $DISPLAY.
X11ScreenGrabber::X11ScreenGrabber(const char* display)
    : display_name_(display ? display : ""), has_display_name_(display != nullptr) {}

X11ScreenGrabber::~X11ScreenGrabber() = default;

void X11ScreenGrabber::expect_capture(WindowId window) {
  std::lock_guard lock(keeper_mutex_);
  // Any failure here leaves keeper_ empty, so a later call tries again.
  if (!keeper_) {
    if (window == 0) return;
    auto conn = linux_backend::Connection::open(has_display_name_ ? display_name_.c_str() : nullptr);
    if (!conn.ok()) return;
    int event_base = 0, error_base = 0;
    if (!XCompositeQueryExtension((*conn)->display(), &event_base, &error_base)) return;
    try {
      keeper_ = std::make_unique<linux_backend::WindowKeeper>(std::move(*conn));
    } catch (const std::system_error&) {
      return;
    }
  }
  keeper_->keep(static_cast<Window>(window));
}

Result<std::unique_ptr<CaptureSession>> X11ScreenGrabber::start_session(WindowId window, CaptureBorder,
                                                                        FrameHandler on_frame) {
  auto conn = linux_backend::Connection::open(has_display_name_ ? display_name_.c_str() : nullptr);
  if (!conn.ok()) return conn.error();
  Display* dpy = (*conn)->display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XCompositeQueryExtension(dpy, &event_base, &error_base)) {
    return make_error("The X server has no Composite extension.");
  }
  XCompositeQueryVersion(dpy, &major, &minor);
  if (major == 0 && minor < 2) return make_error("The X server's Composite extension is too old.");
  {
    // The trap turns an error from a window already destroyed into a failed check instead of the
    // default handler ending the process.
    linux_backend::ErrorTrap trap(dpy);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs) || trap.failed()) {
      return make_error("The window is gone.");
    }
  }
  linux_backend::WindowKeeper* keeper = nullptr;
  {
    std::lock_guard lock(keeper_mutex_);
    // The lock is held only to pick the keeper; the session is started without it.
    if (keeper_ && keeper_->wants(static_cast<Window>(window))) keeper = keeper_.get();
  }
  try {
    return linux_backend::start_capture_session(std::move(*conn), static_cast<Window>(window), keeper,
                                                std::move(on_frame));
  } catch (const std::system_error& e) {
    return make_error(e.what());
  }
}

Result<ScreenGrabber::Print> X11ScreenGrabber::print_window(WindowId window) {
  std::lock_guard lock(print_mutex_);
  if (!print_conn_) {
    auto conn = linux_backend::Connection::open(has_display_name_ ? display_name_.c_str() : nullptr);
    if (!conn.ok()) return make_error("Couldn't create a bitmap for the capture.");
    print_conn_ = std::move(*conn);
  }
  Display* dpy = print_conn_->display();
  linux_backend::ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs) || trap.failed() || attrs.width <= 0 ||
      attrs.height <= 0) {
    return make_error("The window has no size.");
  }
  Print print;
  XImage* img = XGetImage(dpy, static_cast<Window>(window), 0, 0, static_cast<unsigned>(attrs.width),
                          static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (img && !trap.failed()) {
    print.image = linux_backend::to_rgba(img, attrs);
    print.ok = true;
  } else {
    print.image.width = static_cast<std::uint32_t>(attrs.width);
    print.image.height = static_cast<std::uint32_t>(attrs.height);
    print.image.pixels.assign(static_cast<std::size_t>(attrs.width) * attrs.height * 4, 0);
  }
  // The XImage owns its pixel data, which XDestroyImage frees with it.
  if (img) XDestroyImage(img);
  return print;
}

}  // namespace kavelo::platform
