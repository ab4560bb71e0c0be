#include "platform/linux/x11_screen_grabber.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <thread>

namespace kavelo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the redirect the program repaints its window into the new pixmap;
// the frame is taken once the window has been quiet this long...
constexpr auto REPAINT_QUIET = 100ms;
// ...or after this long in any case.
constexpr auto REPAINT_LIMIT = 1500ms;

struct Channel {
  unsigned long mask;
  int shift;
  int bits;
};

Channel channel_of(unsigned long mask) {
  if (mask == 0) return {0, 0, 0};
  return {mask, std::countr_zero(mask), std::popcount(mask)};
}

std::uint8_t scale_to_8(unsigned long pixel, const Channel& c) {
  if (c.bits == 0) return 0;
  const unsigned long v = (pixel & c.mask) >> c.shift;
  const unsigned long max = (1ul << c.bits) - 1;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// An XImage as RGBA, rows without padding. Alpha comes from the pixel only
// for 32-bit deep windows; everything else is opaque. An image read from a
// pixmap carries no colour masks, so they come from the window's visual.
RgbaImage to_rgba(XImage* img, const XWindowAttributes& attrs) {
  if (attrs.visual && img->red_mask == 0 && img->green_mask == 0 && img->blue_mask == 0) {
    img->red_mask = attrs.visual->red_mask;
    img->green_mask = attrs.visual->green_mask;
    img->blue_mask = attrs.visual->blue_mask;
  }
  const int depth = attrs.depth;
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(img->width);
  out.height = static_cast<std::uint32_t>(img->height);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  const bool has_alpha = depth == 32;
  const bool fast = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
                    img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
  std::uint8_t* dst = out.pixels.data();
  if (fast) {
    for (int y = 0; y < img->height; ++y) {
      const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) + static_cast<std::size_t>(y) * img->bytes_per_line;
      for (int x = 0; x < img->width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = has_alpha ? src[3] : 255;
      }
    }
    return out;
  }
  const Channel r = channel_of(img->red_mask), g = channel_of(img->green_mask), b = channel_of(img->blue_mask);
  const unsigned long alpha_mask = has_alpha ? ~(img->red_mask | img->green_mask | img->blue_mask) & 0xFFFFFFFFul : 0;
  const Channel a = channel_of(alpha_mask);
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x, dst += 4) {
      const unsigned long p = XGetPixel(img, x, y);
      dst[0] = scale_to_8(p, r);
      dst[1] = scale_to_8(p, g);
      dst[2] = scale_to_8(p, b);
      dst[3] = has_alpha ? scale_to_8(p, a) : 255;
    }
  }
  return out;
}

class X11Session : public CaptureSession {
 public:
  X11Session(std::unique_ptr<x11::Connection> conn, Window window, FrameHandler handler)
      : conn_(std::move(conn)), window_(window) {
    thread_ = std::thread([this, handler = std::move(handler)]() mutable { run(handler); });
  }
  ~X11Session() override { stop_and_join(); }

  void stop_and_join() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Handles pending events; true when any damage was reported.
  bool drain_damage(Damage damage) {
    Display* dpy = conn_->display();
    bool damaged = false;
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == damage_event_ + XDamageNotify) damaged = true;
    }
    if (damaged) {
      x11::ErrorTrap trap(dpy);
      XDamageSubtract(dpy, damage, None, None);
    }
    return damaged;
  }

  void wait_for_events(std::chrono::milliseconds timeout) {
    pollfd pfd{ConnectionNumber(conn_->display()), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  }

  // Waits until the window has been quiet for a while after repainting.
  void settle(Damage damage) {
    const auto start = Clock::now();
    auto last = start;
    while (!stop_ && Clock::now() - start < REPAINT_LIMIT) {
      if (drain_damage(damage)) last = Clock::now();
      if (Clock::now() - last >= REPAINT_QUIET) return;
      wait_for_events(10ms);
    }
  }

  // The part of the window's pixmap that the window system reports as the
  // window's frame bounds: the pixmap also holds the border the server draws
  // round the window, and client-side shadows lie inside the window.
  struct Area {
    int x, y;
    unsigned width, height;
  };
  Area visible_area(const XWindowAttributes& attrs) {
    const std::int64_t bw = attrs.border_width;
    std::int64_t x = bw, y = bw, w = attrs.width, h = attrs.height;
    if (auto ext = conn_->property32(window_, "_GTK_FRAME_EXTENTS", XA_CARDINAL); ext && ext->size() == 4) {
      const std::int64_t l = static_cast<std::int32_t>((*ext)[0]), r = static_cast<std::int32_t>((*ext)[1]);
      const std::int64_t t = static_cast<std::int32_t>((*ext)[2]), b = static_cast<std::int32_t>((*ext)[3]);
      if (w - l - r > 0 && h - t - b > 0 && l >= 0 && r >= 0 && t >= 0 && b >= 0) {
        x += l, y += t, w -= l + r, h -= t + b;
      }
    }
    return {static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(w), static_cast<unsigned>(h)};
  }

  std::optional<RgbaImage> read_frame() {
    Display* dpy = conn_->display();
    XWindowAttributes attrs;
    {
      x11::ErrorTrap trap(dpy);
      if (!XGetWindowAttributes(dpy, window_, &attrs) || trap.failed()) return std::nullopt;
    }
    if (attrs.width <= 0 || attrs.height <= 0 || attrs.map_state != IsViewable) return std::nullopt;
    const Area area = visible_area(attrs);
    x11::ErrorTrap trap(dpy);
    const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window_);
    if (trap.failed()) return std::nullopt;
    XImage* img = XGetImage(dpy, pixmap, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    std::optional<RgbaImage> out;
    if (img && !trap.failed()) out = to_rgba(img, attrs);
    if (img) XDestroyImage(img);
    XFreePixmap(dpy, pixmap);
    return out;
  }

  void run(FrameHandler& handler) {
    Display* dpy = conn_->display();
    int error_base = 0;
    Damage damage = 0;
    bool redirected = false;
    {
      x11::ErrorTrap trap(dpy);
      XCompositeRedirectWindow(dpy, window_, CompositeRedirectAutomatic);
      redirected = !trap.failed();
    }
    if (redirected && XDamageQueryExtension(dpy, &damage_event_, &error_base)) {
      x11::ErrorTrap trap(dpy);
      damage = XDamageCreate(dpy, window_, XDamageReportNonEmpty);
      if (trap.failed()) damage = 0;
    }
    if (redirected) {
      if (damage) settle(damage);
      while (!stop_) {
        auto frame = read_frame();
        if (!frame) break;
        const Frame f{frame->width, frame->height, static_cast<std::size_t>(frame->width) * 4,
                      frame->pixels.data(), frame->pixels.size()};
        if (!handler(f) || !damage) break;
        // Further frames only when the window changes.
        while (!stop_ && !drain_damage(damage)) wait_for_events(20ms);
      }
    }
    handler = nullptr;  // closes the frame channel when no frame was sent
    x11::ErrorTrap trap(dpy);
    if (damage) XDamageDestroy(dpy, damage);
    if (redirected) XCompositeUnredirectWindow(dpy, window_, CompositeRedirectAutomatic);
    XSync(dpy, False);
  }

  std::unique_ptr<x11::Connection> conn_;
  Window window_;
  int damage_event_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

X11ScreenGrabber::X11ScreenGrabber(const char* display)
    : display_name_(display ? display : ""), has_display_name_(display != nullptr) {}

Result<std::unique_ptr<CaptureSession>> X11ScreenGrabber::start_session(WindowId window, CaptureBorder,
                                                                        FrameHandler on_frame) {
  auto conn = x11::Connection::open(has_display_name_ ? display_name_.c_str() : nullptr);
  if (!conn.ok()) return conn.error();
  Display* dpy = (*conn)->display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XCompositeQueryExtension(dpy, &event_base, &error_base)) {
    return make_error("The X server has no Composite extension.");
  }
  XCompositeQueryVersion(dpy, &major, &minor);
  if (major == 0 && minor < 2) return make_error("The X server's Composite extension is too old.");
  {
    x11::ErrorTrap trap(dpy);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs) || trap.failed()) {
      return make_error("The window is gone.");
    }
  }
  try {
    return std::unique_ptr<CaptureSession>(
        new X11Session(std::move(*conn), static_cast<Window>(window), std::move(on_frame)));
  } catch (const std::system_error& e) {
    return make_error(e.what());
  }
}

Result<ScreenGrabber::Print> X11ScreenGrabber::print_window(WindowId window) {
  std::lock_guard lock(print_mutex_);
  if (!print_conn_) {
    auto conn = x11::Connection::open(has_display_name_ ? display_name_.c_str() : nullptr);
    if (!conn.ok()) return make_error("Couldn't create a bitmap for the capture.");
    print_conn_ = std::move(*conn);
  }
  Display* dpy = print_conn_->display();
  x11::ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs) || trap.failed() || attrs.width <= 0 ||
      attrs.height <= 0) {
    return make_error("The window has no size.");
  }
  Print print;
  XImage* img = XGetImage(dpy, static_cast<Window>(window), 0, 0, static_cast<unsigned>(attrs.width),
                          static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (img && !trap.failed()) {
    print.image = to_rgba(img, attrs);
    print.ok = true;
  } else {
    print.image.width = static_cast<std::uint32_t>(attrs.width);
    print.image.height = static_cast<std::uint32_t>(attrs.height);
    print.image.pixels.assign(static_cast<std::size_t>(attrs.width) * attrs.height * 4, 0);
  }
  if (img) XDestroyImage(img);
  return print;
}

}  // namespace kavelo::platform
