/*
 * Keeps one chosen window redirected through the Composite extension on a thread of its own, so
 * its picture stays in an off-screen pixmap and can be read on demand. Callers name the window
 * with keep and ask for an image with read; both wake the thread through a non-blocking pipe, and
 * the state they share sits behind mutex_. The thread's loop swaps the kept window to match
 * wanted_, follows its damage, map, unmap, resize and destroy events to learn when painting has
 * gone quiet, and answers reads by ticket. Without the Damage extension no window is taken and
 * every read gives none.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "backends/linux/window_keeper_linux.h"
#include "backends/linux/window_pixmap_linux.h"

#include <X11/extensions/Xcomposite.h>

namespace kavelo::linux_backend {

using namespace std::chrono_literals;
using platform::RgbaImage;

namespace {

// A window kept redirected ahead of time has its whole picture in its pixmap
// already; only a repaint under way is waited out, one that has been quiet
// this long is taken as finished.
constexpr auto PAINT_QUIET = 12ms;

}  // namespace

// The pipe is non-blocking so wake never stalls and the thread's drain loop ends when it is empty;
// the thread starts last, once every member it reads is set.
WindowKeeper::WindowKeeper(std::unique_ptr<Connection> conn) : conn_(std::move(conn)) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category());
  int error_base = 0;
  has_damage_ = XDamageQueryExtension(conn_->display(), &damage_event_, &error_base);
  thread_ = std::thread([this] { run(); });
}

// stop_ is set under the lock before the wake, so the loop sees it on its next check; the thread
// releases the window before join returns, and only then is the pipe closed.
WindowKeeper::~WindowKeeper() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake();
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

// Only the latest wanted window counts; the thread makes the swap itself, as it alone uses the X
// connection.
void WindowKeeper::keep(Window w) {
  {
    std::lock_guard lock(mutex_);
    wanted_ = w;
  }
  wake();
}

// read_mutex_ admits one reader at a time. With reads_done_ at 3, this read takes ticket 4 and
// returns once the thread sets reads_done_ to 4; the wait is bounded at REPAINT_LIMIT plus 500 ms,
// and a timeout gives none.
std::optional<RgbaImage> WindowKeeper::read(Window w) {
  std::lock_guard one_reader(read_mutex_);
  std::unique_lock lock(mutex_);
  // Only the window last passed to keep can be read, and never window 0.
  if (w == 0 || wanted_ != w) return std::nullopt;
  read_window_ = w;
  const unsigned long ticket = ++reads_asked_;
  lock.unlock();
  wake();
  lock.lock();
  if (!read_done_.wait_for(lock, REPAINT_LIMIT + 500ms, [&] { return reads_done_ >= ticket || stop_; })) {
    return std::nullopt;
  }
  // Takes the result, leaving none for the next reader.
  return std::exchange(read_result_, std::nullopt);
}

bool WindowKeeper::wants(Window w) {
  std::lock_guard lock(mutex_);
  return w != 0 && wanted_ == w;
}

unsigned long WindowKeeper::paints() {
  std::lock_guard lock(mutex_);
  return paints_;
}

// A full pipe just drops the byte; the bytes already in it wake the thread anyway.
void WindowKeeper::wake() {
  const char c = 0;
  (void)!::write(wake_[1], &c, 1);
}

// Undoes take and syncs so the requests reach the server before the state says nothing is kept; a
// destroyed window has left kept_ at 0, so nothing is sent for it.
void WindowKeeper::release() {
  if (!kept_) return;
  Display* dpy = conn_->display();
  ErrorTrap trap(dpy);
  if (damage_) XDamageDestroy(dpy, damage_);
  XSelectInput(dpy, kept_, NoEventMask);
  XCompositeUnredirectWindow(dpy, kept_, CompositeRedirectAutomatic);
  XSync(dpy, False);
  damage_ = 0;
  std::lock_guard lock(mutex_);
  kept_ = 0;
  settled_ = false;
}

// Reads once the kept window has had no damage for PAINT_QUIET. With the last paint 5 ms ago, left
// is 7 ms, so poll waits up to 7 ms for events before the next check; a window not kept, not
// settled, stopping, or still painting after REPAINT_LIMIT gives none.
void WindowKeeper::answer_read() {
  Display* dpy = conn_->display();
  Window w = 0;
  {
    std::lock_guard lock(mutex_);
    w = read_window_;
  }
  // Every paint the server handled before this point has sent its damage
  // to this connection by the time the sync returns.
  XSync(dpy, False);
  handle_events();
  std::optional<RgbaImage> image;
  const auto start = Clock::now();
  for (;;) {
    Clock::duration left{};
    {
      std::lock_guard lock(mutex_);
      if (kept_ != w || !settled_ || stop_) break;
      left = PAINT_QUIET - (Clock::now() - last_paint_);
    }
    if (left <= Clock::duration::zero()) {
      image = read_window(*conn_, w, shared_);
      break;
    }
    if (Clock::now() - start >= REPAINT_LIMIT) break;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    handle_events();
  }
  std::lock_guard lock(mutex_);
  // Setting reads_done_ to reads_asked_ marks the waiting reader's ticket done, with an image or
  // none.
  read_result_ = std::move(image);
  reads_done_ = reads_asked_;
  read_done_.notify_all();
}

// The size is recorded so a ConfigureNotify that only moves the window does not restart settling;
// on any failure the steps are undone and kept_ stays 0.
void WindowKeeper::take(Window w) {
  Display* dpy = conn_->display();
  ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  if (XGetWindowAttributes(dpy, w, &attrs)) width_ = attrs.width, height_ = attrs.height;
  XSelectInput(dpy, w, StructureNotifyMask);
  XCompositeRedirectWindow(dpy, w, CompositeRedirectAutomatic);
  damage_ = XDamageCreate(dpy, w, XDamageReportNonEmpty);
  if (trap.failed()) {
    XDamageDestroy(dpy, damage_);
    XCompositeUnredirectWindow(dpy, w, CompositeRedirectAutomatic);
    XSync(dpy, False);
    damage_ = 0;
    return;
  }
  std::lock_guard lock(mutex_);
  kept_ = w;
  restart_settle();
}

// The caller holds mutex_; both the quiet timer and the limit timer start now.
void WindowKeeper::restart_settle() {
  settled_ = false;
  last_paint_ = settle_start_ = Clock::now();
}

void WindowKeeper::handle_events() {
  Display* dpy = conn_->display();
  bool damaged = false;
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    // Damage is only noted here; one subtract after the batch empties the region, so the next
    // paint reports again under XDamageReportNonEmpty.
    if (ev.type == damage_event_ + XDamageNotify) {
      damaged = true;
    } else if (ev.type == MapNotify || ev.type == UnmapNotify ||
               (ev.type == ConfigureNotify && (ev.xconfigure.width != width_ || ev.xconfigure.height != height_))) {
      if (ev.type == ConfigureNotify) width_ = ev.xconfigure.width, height_ = ev.xconfigure.height;
      std::lock_guard lock(mutex_);
      restart_settle();
    } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == kept_) {
      // The server destroyed the damage object with the window; kept_ of 0 makes release skip it.
      damage_ = 0;  // gone with the window
      std::lock_guard lock(mutex_);
      kept_ = 0;
      settled_ = false;
    }
  }
  if (damaged && damage_) {
    {
      ErrorTrap trap(dpy);
      XDamageSubtract(dpy, damage_, None, None);
    }
    std::lock_guard lock(mutex_);
    last_paint_ = Clock::now();
    ++paints_;
  }
}

// Each round first matches the kept window to wanted_, then either answers a pending read or
// handles events, updates settling and sleeps in poll.
void WindowKeeper::run() {
  Display* dpy = conn_->display();
  for (;;) {
    Window wanted = 0;
    bool read_asked = false;
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
      wanted = wanted_;
      read_asked = reads_asked_ > reads_done_;
    }
    if (wanted != kept_) {
      release();
      // Nothing to keep: the shared segment goes too.
      if (!wanted) shared_.release();
      if (wanted && has_damage_) take(wanted);
    }
    if (read_asked) {
      answer_read();
      continue;
    }
    handle_events();
    bool settling = false;
    {
      std::lock_guard lock(mutex_);
      if (kept_ && !settled_) {
        const auto now = Clock::now();
        // Settled after REPAINT_QUIET with no paint, or REPAINT_LIMIT after settling began,
        // whichever comes first.
        settled_ = now - last_paint_ >= REPAINT_QUIET || now - settle_start_ >= REPAINT_LIMIT;
        settling = !settled_;
      }
    }
    // Events Xlib has already buffered would not make the socket readable, so they are handled
    // before sleeping.
    if (XPending(dpy) > 0) continue;
    // While settling, poll wakes every 10 ms to check the timers; otherwise only events or the
    // pipe wake it.
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    ::poll(fds, 2, settling ? 10 : -1);
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
  }
  // On stop the window and the shared segment go, and a reader still waiting is woken to see
  // stop_.
  release();
  shared_.release();
  std::lock_guard lock(mutex_);
  read_done_.notify_all();
}

}  // namespace kavelo::linux_backend
