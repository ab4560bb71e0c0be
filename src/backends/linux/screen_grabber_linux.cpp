#include "backends/linux/screen_grabber_linux.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <system_error>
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
// A window kept redirected ahead of time has its whole picture in its pixmap
// already; only a repaint under way is waited out, one that has been quiet
// this long is taken as finished.
constexpr auto PAINT_QUIET = 12ms;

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

// A zeroed buffer for a whole window's pixels. Megabytes of fresh memory
// cost one page fault per 4 KiB, which on a busy machine adds up to tens of
// milliseconds: the kernel is asked for large pages where it offers them.
std::vector<std::uint8_t> pixel_buffer(std::size_t bytes) {
  constexpr std::uintptr_t LARGE_PAGE = 2u << 20;
  std::vector<std::uint8_t> buffer;
  buffer.reserve(bytes);
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const std::uintptr_t last = (begin + bytes) & ~(LARGE_PAGE - 1);
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  buffer.resize(bytes);
  return buffer;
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
  out.pixels = pixel_buffer(static_cast<std::size_t>(out.width) * out.height * 4);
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

// The part of the window's pixmap that the window system reports as the
// window's frame bounds: the pixmap also holds the border the server draws
// round the window, and client-side shadows lie inside the window.
struct Area {
  int x, y;
  unsigned width, height;
};
Area visible_area(linux_backend::Connection& conn, Window window, const XWindowAttributes& attrs) {
  const std::int64_t bw = attrs.border_width;
  std::int64_t x = bw, y = bw, w = attrs.width, h = attrs.height;
  if (auto ext = conn.property32(window, "_GTK_FRAME_EXTENTS", XA_CARDINAL); ext && ext->size() == 4) {
    const std::int64_t l = static_cast<std::int32_t>((*ext)[0]), r = static_cast<std::int32_t>((*ext)[1]);
    const std::int64_t t = static_cast<std::int32_t>((*ext)[2]), b = static_cast<std::int32_t>((*ext)[3]);
    if (w - l - r > 0 && h - t - b > 0 && l >= 0 && r >= 0 && t >= 0 && b >= 0) {
      x += l, y += t, w -= l + r, h -= t + b;
    }
  }
  return {static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(w), static_cast<unsigned>(h)};
}

// A shared-memory segment (MIT-SHM) attached to one connection, into which
// the server writes a picture in one request instead of streaming megabytes
// through the socket, which takes many turns of the server when the machine
// is busy. Kept between reads it costs neither side fresh pages again.
class SharedImage {
 public:
  explicit SharedImage(Display* dpy) : dpy_(dpy) {}
  ~SharedImage() { release(); }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  // The area of `drawable` as RGBA; none when the server cannot share
  // memory with us (another machine, no extension) or the read failed.
  std::optional<RgbaImage> read(Drawable drawable, const Area& area, const XWindowAttributes& attrs) {
    if (!XShmQueryExtension(dpy_)) return std::nullopt;
    XImage* img = XShmCreateImage(dpy_, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, nullptr, &shm_,
                                  area.width, area.height);
    if (!img) return std::nullopt;
    std::optional<RgbaImage> out;
    const std::size_t bytes = static_cast<std::size_t>(img->bytes_per_line) * static_cast<std::size_t>(img->height);
    if (reserve(bytes)) {
      img->data = shm_.shmaddr;
      linux_backend::ErrorTrap trap(dpy_);
      if (XShmGetImage(dpy_, drawable, img, area.x, area.y, AllPlanes) && !trap.failed()) out = to_rgba(img, attrs);
    }
    img->data = nullptr;
    XDestroyImage(img);
    return out;
  }

  // Detaches and frees the segment.
  void release() {
    if (!attached_) return;
    XShmDetach(dpy_, &shm_);
    XSync(dpy_, False);
    shmdt(shm_.shmaddr);
    attached_ = false;
    size_ = 0;
  }

 private:
  // A segment of at least `bytes`, attached on both sides.
  bool reserve(std::size_t bytes) {
    if (attached_ && size_ >= bytes) return true;
    release();
    shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return false;
    void* mem = shmat(shm_.shmid, nullptr, 0);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // goes once both sides detach
    if (mem == reinterpret_cast<void*>(-1)) return false;
    shm_.shmaddr = static_cast<char*>(mem);
    shm_.readOnly = False;
    linux_backend::ErrorTrap trap(dpy_);
    if (!XShmAttach(dpy_, &shm_) || trap.failed()) {
      shmdt(mem);
      return false;
    }
    attached_ = true;
    size_ = bytes;
    return true;
  }

  Display* dpy_;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
  std::size_t size_ = 0;
};

// The redirected window's picture from its named pixmap, through `shared`
// when it can, else through the socket.
std::optional<RgbaImage> read_window(linux_backend::Connection& conn, Window window, SharedImage& shared) {
  Display* dpy = conn.display();
  XWindowAttributes attrs;
  {
    linux_backend::ErrorTrap trap(dpy);
    if (!XGetWindowAttributes(dpy, window, &attrs) || trap.failed()) return std::nullopt;
  }
  if (attrs.width <= 0 || attrs.height <= 0 || attrs.map_state != IsViewable) return std::nullopt;
  const Area area = visible_area(conn, window, attrs);
  linux_backend::ErrorTrap trap(dpy);
  const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window);
  if (trap.failed()) return std::nullopt;
  std::optional<RgbaImage> out = shared.read(pixmap, area, attrs);
  if (!out) {
    XImage* img = XGetImage(dpy, pixmap, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    if (img && !trap.failed()) out = to_rgba(img, attrs);
    if (img) XDestroyImage(img);
  }
  XFreePixmap(dpy, pixmap);
  return out;
}

}  // namespace

// Keeps one window redirected into its off-screen pixmap on a connection of
// its own and follows its repaints (Damage), so that a capture of it needs
// no wait for the program to repaint after a redirect. Its thread sleeps
// until the window paints, changes or another window is asked for.
class X11ScreenGrabber::Keeper {
 public:
  explicit Keeper(std::unique_ptr<linux_backend::Connection> conn) : conn_(std::move(conn)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category());
    int error_base = 0;
    has_damage_ = XDamageQueryExtension(conn_->display(), &damage_event_, &error_base);
    thread_ = std::thread([this] { run(); });
  }
  ~Keeper() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake();
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  void keep(Window w) {
    {
      std::lock_guard lock(mutex_);
      wanted_ = w;
    }
    wake();
  }

  // The picture of `w`, read on the keeper's own connection once a repaint
  // under way (any paint the server has handled is counted) has been quiet
  // PAINT_QUIET. None when `w` is not the kept window or its pixmap does not
  // hold its whole picture yet.
  std::optional<RgbaImage> read(Window w) {
    std::lock_guard one_reader(read_mutex_);
    std::unique_lock lock(mutex_);
    if (w == 0 || wanted_ != w) return std::nullopt;
    read_window_ = w;
    const unsigned long ticket = ++reads_asked_;
    lock.unlock();
    wake();
    lock.lock();
    if (!read_done_.wait_for(lock, REPAINT_LIMIT + 500ms, [&] { return reads_done_ >= ticket || stop_; })) {
      return std::nullopt;
    }
    return std::exchange(read_result_, std::nullopt);
  }

  // True when `w` is the window asked to be kept.
  bool wants(Window w) {
    std::lock_guard lock(mutex_);
    return w != 0 && wanted_ == w;
  }

  // How many paints of the kept window the keeper has seen.
  unsigned long paints() {
    std::lock_guard lock(mutex_);
    return paints_;
  }

 private:
  void wake() {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }

  void release() {
    if (!kept_) return;
    Display* dpy = conn_->display();
    linux_backend::ErrorTrap trap(dpy);
    if (damage_) XDamageDestroy(dpy, damage_);
    XSelectInput(dpy, kept_, NoEventMask);
    XCompositeUnredirectWindow(dpy, kept_, CompositeRedirectAutomatic);
    XSync(dpy, False);
    damage_ = 0;
    std::lock_guard lock(mutex_);
    kept_ = 0;
    settled_ = false;
  }

  // On the keeper's thread: answers the read asked for.
  void answer_read() {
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
    read_result_ = std::move(image);
    reads_done_ = reads_asked_;
    read_done_.notify_all();
  }

  // Redirects `w`; its picture counts as whole once it has repainted.
  void take(Window w) {
    Display* dpy = conn_->display();
    linux_backend::ErrorTrap trap(dpy);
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

  // Under the lock: the pixmap is new (redirect, map, resize) and waits for
  // the program's repaint.
  void restart_settle() {
    settled_ = false;
    last_paint_ = settle_start_ = Clock::now();
  }

  void handle_events() {
    Display* dpy = conn_->display();
    bool damaged = false;
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == damage_event_ + XDamageNotify) {
        damaged = true;
      } else if (ev.type == MapNotify || ev.type == UnmapNotify ||
                 (ev.type == ConfigureNotify && (ev.xconfigure.width != width_ || ev.xconfigure.height != height_))) {
        if (ev.type == ConfigureNotify) width_ = ev.xconfigure.width, height_ = ev.xconfigure.height;
        std::lock_guard lock(mutex_);
        restart_settle();
      } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == kept_) {
        damage_ = 0;  // gone with the window
        std::lock_guard lock(mutex_);
        kept_ = 0;
        settled_ = false;
      }
    }
    if (damaged && damage_) {
      {
        linux_backend::ErrorTrap trap(dpy);
        XDamageSubtract(dpy, damage_, None, None);
      }
      std::lock_guard lock(mutex_);
      last_paint_ = Clock::now();
      ++paints_;
    }
  }

  void run() {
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
          settled_ = now - last_paint_ >= REPAINT_QUIET || now - settle_start_ >= REPAINT_LIMIT;
          settling = !settled_;
        }
      }
      if (XPending(dpy) > 0) continue;
      pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(fds, 2, settling ? 10 : -1);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (::read(wake_[0], buf, sizeof buf) > 0) {
        }
      }
    }
    release();
    shared_.release();
    std::lock_guard lock(mutex_);
    read_done_.notify_all();
  }

  std::unique_ptr<linux_backend::Connection> conn_;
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
  std::optional<RgbaImage> read_result_;
  std::mutex read_mutex_;  // one read at a time
  std::thread thread_;
};

namespace {

class X11Session : public CaptureSession {
 public:
  // `keeper`, when given, keeps the window redirected already and outlives
  // the session (the grabber owns it).
  X11Session(std::unique_ptr<linux_backend::Connection> conn, Window window, X11ScreenGrabber::Keeper* keeper,
             FrameHandler handler)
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
      linux_backend::ErrorTrap trap(dpy);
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
  static bool deliver(FrameHandler& handler, RgbaImage& image) {
    const Frame f{image.width, image.height, static_cast<std::size_t>(image.width) * 4, image.pixels.data(),
                  image.pixels.size(), &image};
    return handler(f);
  }

  // Frames of a window the keeper holds: each read waits out a repaint under
  // way; a further frame only once the window has painted again. False when
  // the keeper could not give a whole picture.
  bool run_kept(FrameHandler& handler) {
    for (;;) {
      const unsigned long seen = keeper_->paints();
      auto image = keeper_->read(window_);
      if (!image) return false;
      if (!deliver(handler, *image)) return true;
      while (!stop_ && keeper_->paints() == seen) std::this_thread::sleep_for(20ms);
      if (stop_) return true;
    }
  }

  void run(FrameHandler& handler) {
    if (keeper_ && run_kept(handler)) {
      handler = nullptr;
      return;
    }
    Display* dpy = conn_->display();
    int error_base = 0;
    Damage damage = 0;
    bool redirected = false;
    {
      linux_backend::ErrorTrap trap(dpy);
      XCompositeRedirectWindow(dpy, window_, CompositeRedirectAutomatic);
      redirected = !trap.failed();
    }
    if (redirected && XDamageQueryExtension(dpy, &damage_event_, &error_base)) {
      linux_backend::ErrorTrap trap(dpy);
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
    linux_backend::ErrorTrap trap(dpy);
    if (damage) XDamageDestroy(dpy, damage);
    if (redirected) XCompositeUnredirectWindow(dpy, window_, CompositeRedirectAutomatic);
    XSync(dpy, False);
  }

  std::unique_ptr<linux_backend::Connection> conn_;
  Window window_;
  X11ScreenGrabber::Keeper* keeper_;
  int damage_event_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

X11ScreenGrabber::X11ScreenGrabber(const char* display)
    : display_name_(display ? display : ""), has_display_name_(display != nullptr) {}

X11ScreenGrabber::~X11ScreenGrabber() = default;

void X11ScreenGrabber::expect_capture(WindowId window) {
  std::lock_guard lock(keeper_mutex_);
  if (!keeper_) {
    if (window == 0) return;
    auto conn = linux_backend::Connection::open(has_display_name_ ? display_name_.c_str() : nullptr);
    if (!conn.ok()) return;
    int event_base = 0, error_base = 0;
    if (!XCompositeQueryExtension((*conn)->display(), &event_base, &error_base)) return;
    try {
      keeper_ = std::make_unique<Keeper>(std::move(*conn));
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
    linux_backend::ErrorTrap trap(dpy);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, static_cast<Window>(window), &attrs) || trap.failed()) {
      return make_error("The window is gone.");
    }
  }
  Keeper* keeper = nullptr;
  {
    std::lock_guard lock(keeper_mutex_);
    if (keeper_ && keeper_->wants(static_cast<Window>(window))) keeper = keeper_.get();
  }
  try {
    return std::unique_ptr<CaptureSession>(
        new X11Session(std::move(*conn), static_cast<Window>(window), keeper, std::move(on_frame)));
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
