#include <atomic>
#include <chrono>
#include <thread>

#include "backends/linux/capture_session_linux.h"
#include "backends/linux/window_keeper_linux.h"
#include "backends/linux/window_pixmap_linux.h"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

namespace kavelo::linux_backend {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class X11Session : public platform::CaptureSession {
 public:
  X11Session(std::unique_ptr<Connection> conn, Window window, WindowKeeper* keeper,
             platform::FrameHandler handler)
      : conn_(std::move(conn)), window_(window), keeper_(keeper) {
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
      ErrorTrap trap(dpy);
      XDamageSubtract(dpy, damage, None, None);
    }
    return damaged;
  }

  void wait_for_events(std::chrono::milliseconds timeout) {
    pollfd pfd{ConnectionNumber(conn_->display()), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  }

  // Waits until the window has been quiet for `quiet` since its last paint
  // (`last`), counting the paints this session's damage reports.
  void settle(Damage damage, Clock::duration quiet, Clock::time_point last) {
    const auto start = Clock::now();
    while (!stop_ && Clock::now() - start < REPAINT_LIMIT) {
      if (drain_damage(damage)) last = Clock::now();
      const auto left = quiet - (Clock::now() - last);
      if (left <= Clock::duration::zero()) return;
      wait_for_events(std::chrono::ceil<std::chrono::milliseconds>(left));
    }
  }

  // Hands `image` to the handler; false when it wants no more frames.
  static bool deliver(platform::FrameHandler& handler, platform::RgbaImage& image) {
    const platform::Frame f{image.width, image.height, static_cast<std::size_t>(image.width) * 4, image.pixels.data(),
                  image.pixels.size(), &image};
    return handler(f);
  }

  // Frames of a window the keeper holds: each read waits out a repaint under
  // way; a further frame only once the window has painted again. False when
  // the keeper could not give a whole picture.
  bool run_kept(platform::FrameHandler& handler) {
    for (;;) {
      const unsigned long seen = keeper_->paints();
      auto image = keeper_->read(window_);
      if (!image) return false;
      if (!deliver(handler, *image)) return true;
      while (!stop_ && keeper_->paints() == seen) std::this_thread::sleep_for(20ms);
      if (stop_) return true;
    }
  }

  void run(platform::FrameHandler& handler) {
    if (keeper_ && run_kept(handler)) {
      handler = nullptr;
      return;
    }
    Display* dpy = conn_->display();
    int error_base = 0;
    Damage damage = 0;
    bool redirected = false;
    {
      ErrorTrap trap(dpy);
      XCompositeRedirectWindow(dpy, window_, CompositeRedirectAutomatic);
      redirected = !trap.failed();
    }
    if (redirected && XDamageQueryExtension(dpy, &damage_event_, &error_base)) {
      ErrorTrap trap(dpy);
      damage = XDamageCreate(dpy, window_, XDamageReportNonEmpty);
      if (trap.failed()) damage = 0;
    }
    if (redirected) {
      // A newly redirected window is read once the program has repainted it.
      if (damage) settle(damage, REPAINT_QUIET, Clock::now());
      SharedImage shared(dpy);
      while (!stop_) {
        auto frame = read_window(*conn_, window_, shared);
        if (!frame) break;
        if (!deliver(handler, *frame) || !damage) break;
        // Further frames only when the window changes.
        while (!stop_ && !drain_damage(damage)) wait_for_events(20ms);
      }
    }
    handler = nullptr;  // closes the frame channel when no frame was sent
    ErrorTrap trap(dpy);
    if (damage) XDamageDestroy(dpy, damage);
    if (redirected) XCompositeUnredirectWindow(dpy, window_, CompositeRedirectAutomatic);
    XSync(dpy, False);
  }

  std::unique_ptr<Connection> conn_;
  Window window_;
  WindowKeeper* keeper_;
  int damage_event_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<platform::CaptureSession> start_capture_session(std::unique_ptr<Connection> conn, Window window,
                                                                WindowKeeper* keeper, platform::FrameHandler handler) {
  return std::make_unique<X11Session>(std::move(conn), window, keeper, std::move(handler));
}

}  // namespace kavelo::linux_backend
