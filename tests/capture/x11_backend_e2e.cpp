// The X11 window system and screen grabber against real windows on a private
// Xvfb: a painted stand-in for a modelling program started under an
// executable name the tracker knows. The contract every backend keeps runs
// here through X11Env; the cases below it are X11's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "capture/grab.h"
#include "capture/tracker.h"
#include "capture/x11_session.h"
#include "backends/linux/screen_grabber_linux.h"
#include "backends/linux/window_system_linux.h"
#include "platform/screen_grabber_contract.h"
#include "platform/window_system_contract.h"
#include "support/test_paths.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kavelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_x11::Child;

using testing_x11::Modeller;

std::unique_ptr<Modeller> start_modeller(const fs::path& dir, std::vector<std::string> args) {
  return testing_x11::start_modeller(kavelo::testing::fake_modeller(), dir, std::move(args));
}

// A plain window of one colour, owned by the test's own connection.
struct Cover {
  Display* dpy = nullptr;
  Window win = 0;
  Cover(Rect r, unsigned long color) {
    dpy = XOpenDisplay(nullptr);
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                              static_cast<unsigned>(r.bottom - r.top), 0, 0, color);
    XSetWindowAttributes a;
    a.background_pixel = color;
    XChangeWindowAttributes(dpy, win, CWBackPixel, &a);
    XMapRaised(dpy, win);
    XSync(dpy, False);
  }
  ~Cover() { XCloseDisplay(dpy); }
};

using namespace contract;  // the suites and their stand-in

// The backend, the stand-in started under the program's name, and the test's
// own connection for what the window manager or the user would do.
class X11Env {
 public:
  static constexpr const char* frame_class = "ModellerFrame";
  static constexpr bool decorated = false;

  X11Env() {
    static int made = 0;
    dir_ = fs::temp_directory_path() / ("kavelo-x11-contract-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(++made));
    auto ws = platform::X11WindowSystem::open();
    if (ws.ok()) windows_ = std::move(*ws);
    dpy_ = XOpenDisplay(nullptr);
    // The screen's resolution as a desktop session publishes it.
    const std::string resources = "Xft.dpi:\t96\n";
    XChangeProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "RESOURCE_MANAGER", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(dpy_, False);
  }
  ~X11Env() {
    XDeleteProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "RESOURCE_MANAGER", False));
    XCloseDisplay(dpy_);
    fs::remove_all(dir_);
  }

  platform::WindowSystem& windows() { return *windows_; }
  platform::ScreenGrabber& grabber() { return grabber_; }

  std::unique_ptr<contract::StandIn> start(const contract::StandInOptions& o) {
    std::vector<std::string> args = {"--at", std::to_string(o.at.x) + "," + std::to_string(o.at.y), "--size",
                                     std::to_string(o.width) + "x" + std::to_string(o.height), "--title", o.title,
                                     "--class", frame_class};
    if (o.child) args.push_back("--child");
    if (o.minimized) args.push_back("--minimized");
    auto m = testing_x11::start_modeller(kavelo::testing::fake_modeller(), dir_, args, o.program);
    if (!m || !m->window) return nullptr;
    auto s = std::make_unique<StandIn>(*windows_, std::move(m));
    return s;
  }

  std::unique_ptr<contract::StandIn> own_window(Rect r) {
    auto s = std::make_unique<OwnWindow>(r);
    s->window = static_cast<WindowId>(s->cover.win);
    s->pid = static_cast<std::uint32_t>(::getpid());
    return s;
  }

  void bring_forward(WindowId w, Point cursor) {
    XSetInputFocus(dpy_, static_cast<Window>(w), RevertToParent, CurrentTime);
    XWarpPointer(dpy_, 0, DefaultRootWindow(dpy_), 0, 0, 0, 0, cursor.x, cursor.y);
    XSync(dpy_, False);
  }
  void set_title(WindowId w, const std::string& title) {
    XChangeProperty(dpy_, static_cast<Window>(w), XInternAtom(dpy_, "_NET_WM_NAME", False),
                    XInternAtom(dpy_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XStoreName(dpy_, static_cast<Window>(w), title.c_str());
    XSync(dpy_, False);
  }
  Point client_origin(WindowId w) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, static_cast<Window>(w), DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, y};
  }
  bool frame_is_window_rect(WindowId) { return true; }  // the stand-in has no client-side shadows
  Rect primary_screen() {
    return {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
  }
  std::string exe_ending(const std::string& program) { return "/" + program; }

 private:
  class StandIn : public contract::StandIn {
   public:
    StandIn(platform::WindowSystem& windows, std::unique_ptr<Modeller> m) : windows_(windows), m_(std::move(m)) {
      window = m_->window;
      pid = static_cast<std::uint32_t>(m_->child.pid());
      viewport = m_->viewport;
    }
    void close() override {
      m_->child.stop();
      // The server destroys the window once it has seen the connection go.
      for (int i = 0; i < 200 && windows_.is_window(window); ++i) std::this_thread::sleep_for(10ms);
    }

   private:
    platform::WindowSystem& windows_;
    std::unique_ptr<Modeller> m_;
  };
  struct OwnWindow : contract::StandIn {
    explicit OwnWindow(Rect r) : cover(r, 0x808080) {}
    void close() override {}
    Cover cover;
  };

  fs::path dir_;
  std::unique_ptr<platform::X11WindowSystem> windows_;
  platform::X11ScreenGrabber grabber_;
  Display* dpy_ = nullptr;
};

INSTANTIATE_TYPED_TEST_SUITE_P(X11, WindowSystemContract, X11Env);
INSTANTIATE_TYPED_TEST_SUITE_P(X11, ScreenGrabberContract, X11Env);

class X11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kavelo-x11-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto ws = platform::X11WindowSystem::open();
    ASSERT_TRUE(ws.ok()) << ws.error_text();
    windows = std::move(*ws);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
  std::unique_ptr<platform::X11WindowSystem> windows;
  platform::X11ScreenGrabber grabber;
};

// A window manager's _NET_ACTIVE_WINDOW on the root, set by the test and
// removed again so that other tests see a server without one.
struct ActiveWindowProperty {
  Display* dpy = XOpenDisplay(nullptr);
  Atom atom = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  // Absent without a value; a list of windows (possibly empty) otherwise.
  explicit ActiveWindowProperty(const std::optional<std::vector<long>>& value) {
    if (value) {
      XChangeProperty(dpy, DefaultRootWindow(dpy), atom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(value->data()), static_cast<int>(value->size()));
    } else {
      XDeleteProperty(dpy, DefaultRootWindow(dpy), atom);
    }
    XSync(dpy, False);
  }
  ~ActiveWindowProperty() {
    XDeleteProperty(dpy, DefaultRootWindow(dpy), atom);
    XCloseDisplay(dpy);
  }
};

// The active window as the window manager reports it wins over the input
// focus; a window manager that reports none active means no foreground
// window, whatever holds the focus; only without the property does the
// focus count. The tracker skips a cycle without a foreground window.
TEST_F(X11BackendTest, ForegroundFollowsTheActiveWindowPropertyBeforeTheFocus) {
  auto m = start_modeller(dir, {"--at", "100,50", "--size", "600x400"});
  ASSERT_TRUE(m && m->window);
  Cover other({900, 500, 1200, 800}, 0x404040);
  const long modeller = static_cast<long>(m->window);
  const struct {
    const char* name;
    std::optional<std::vector<long>> active;
    Window focus;
    std::optional<WindowId> expected;
  } cases[] = {
      {"no property: the focus", std::nullopt, static_cast<Window>(m->window), m->window},
      {"no window active", std::vector<long>{None}, static_cast<Window>(m->window), std::nullopt},
      {"an empty property", std::vector<long>{}, static_cast<Window>(m->window), std::nullopt},
      {"the active window, not the focus", std::vector<long>{modeller}, other.win, m->window},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveWindowProperty property(c.active);
    Display* dpy = XOpenDisplay(nullptr);
    XSetInputFocus(dpy, c.focus, RevertToParent, CurrentTime);
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, 300, 200);
    XSync(dpy, False);
    XCloseDisplay(dpy);

    EXPECT_EQ(windows->foreground_window(), c.expected);
    auto state = std::make_shared<TrackerState>();
    ForegroundTracker tracker(state, *windows);
    tracker.sample();
    ASSERT_EQ(state->last_foreground.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(state->last_foreground->hwnd, *c.expected);
    }
  }
}

// The server hands a closed program's window id to the next program that
// connects in its place: nothing known of the closed window may be taken
// for the new one.
TEST_F(X11BackendTest, TrackerTakesAReusedWindowIdForTheNewWindow) {
  Display* dpy = XOpenDisplay(nullptr);  // before the programs, so as not to take their place
  ASSERT_NE(dpy, nullptr);
  auto state = std::make_shared<TrackerState>();
  ForegroundTracker tracker(state, *windows);
  auto sample_in_front = [&](WindowId w) {
    XSetInputFocus(dpy, static_cast<Window>(w), RevertToParent, CurrentTime);
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, 100, 100);
    XSync(dpy, False);
    for (int cycle = 0; cycle < 3; ++cycle) {
      if (cycle > 0) std::this_thread::sleep_for(TRACK_INTERVAL);
      tracker.sample();
      std::lock_guard lock(state->mutex);
      if (state->last_foreground && state->last_foreground->hwnd == w) return *state->last_foreground;
    }
    return Target{};
  };

  auto blender =
      testing_x11::start_modeller(kavelo::testing::fake_modeller(), dir, {"--title", "Blender [/p/house.blend]"}, "blender");
  ASSERT_TRUE(blender && blender->window);
  const WindowId id = blender->window;
  EXPECT_EQ(sample_in_front(id).kind, AppKind::blender);
  blender->child.stop();
  for (int i = 0; i < 200 && windows->is_window(id); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(windows->is_window(id));

  auto rhino =
      testing_x11::start_modeller(kavelo::testing::fake_modeller(), dir,
                                  {"--title", "House.3dm - Rhino 8", "--class", "Rhino"}, "Rhino");
  ASSERT_TRUE(rhino && rhino->window);
  ASSERT_EQ(rhino->window, id) << "the server gave the new window another id";
  const Target t = sample_in_front(id);
  EXPECT_EQ(t.pid, static_cast<std::uint32_t>(rhino->child.pid()));
  EXPECT_TRUE(t.exe.ends_with("/Rhino")) << t.exe;
  EXPECT_EQ(t.kind, AppKind::rhino);
  EXPECT_EQ(t.title, "House.3dm - Rhino 8");
  EXPECT_EQ(windows->class_name(id), "Rhino");
  XCloseDisplay(dpy);
}

// The pointer counts as inside the window by the window's place and size
// now: after a move or a resize, the next cycle goes by the new rectangle.
TEST_F(X11BackendTest, PointerTestFollowsTheWindowMovedAndResized) {
  auto m = start_modeller(dir, {"--at", "0,0", "--size", "600x400"});
  ASSERT_TRUE(m && m->window);
  const Window win = static_cast<Window>(m->window);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  auto state = std::make_shared<TrackerState>();
  ForegroundTracker tracker(state, *windows);
  const struct {
    const char* name;
    Rect window;
    Point cursor;
    Point point;  // the one the tracker keeps
  } cases[] = {
      {"in place", {0, 0, 600, 400}, {100, 100}, {100, 100}},
      {"moved", {300, 200, 900, 600}, {350, 250}, {350, 250}},
      {"moved, pointer where it was before", {300, 200, 900, 600}, {100, 100}, {350, 250}},
      {"grown", {300, 200, 1100, 800}, {1050, 750}, {1050, 750}},
      {"shrunk", {300, 200, 700, 500}, {750, 550}, {1050, 750}},
      {"shrunk, pointer inside", {300, 200, 700, 500}, {699, 499}, {699, 499}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect& r = c.window;
    XMoveResizeWindow(dpy, win, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                      static_cast<unsigned>(r.bottom - r.top));
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, c.cursor.x, c.cursor.y);
    XSync(dpy, False);
    // A round trip on the backend's own connection: every event the server
    // sent it before the answer has arrived with it.
    ASSERT_TRUE(windows->is_visible(m->window));
    tracker.sample();
    std::lock_guard lock(state->mutex);
    ASSERT_TRUE(state->last_foreground);
    EXPECT_EQ(state->last_foreground->point, c.point);
  }
  XCloseDisplay(dpy);
}

TEST_F(X11BackendTest, DialogsNameTheWindowThatOwnsThem) {
  Cover main_window({0, 0, 400, 300}, 0x202020);
  Cover dialog({50, 50, 250, 200}, 0x808080);
  XSetTransientForHint(dialog.dpy, dialog.win, main_window.win);
  XSync(dialog.dpy, False);
  EXPECT_EQ(windows->owner(static_cast<WindowId>(dialog.win)), static_cast<WindowId>(main_window.win));
  EXPECT_EQ(windows->owner(static_cast<WindowId>(main_window.win)), std::nullopt);
}

TEST_F(X11BackendTest, CoveredWindowIsCapturedWholeThroughTheCompositor) {
  auto m = start_modeller(dir, {"--at", "0,0", "--size", "1000x700"});
  ASSERT_TRUE(m && m->window);
  const int cx = (m->viewport.left + m->viewport.right) / 2;
  const int cy = (m->viewport.top + m->viewport.bottom) / 2 + 30;  // the house's wall
  Cover cover(Rect{cx - 200, cy - 150, cx + 200, cy + 150}, 0xFF0000);

  auto print = grabber.print_window(m->window);
  ASSERT_TRUE(print.ok());
  ASSERT_TRUE(print->ok);
  EXPECT_NE(pixel(print->image, cx, cy), (std::array<std::uint8_t, 3>{200, 170, 120}))
      << "a plain read loses what is covered";

  ::testing::internal::CaptureStderr();
  auto grab = grab_window(GrabPlatform{*windows, grabber}, m->window);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(grab.ok()) << grab.error_text();
  EXPECT_EQ(grab->method, "wgc");
  EXPECT_EQ(grab->window_rect, (Rect{0, 0, 1000, 700}));
  ASSERT_EQ(grab->image.width, 1000u);
  ASSERT_EQ(grab->image.height, 700u);
  EXPECT_EQ(pixel(grab->image, cx, cy), (std::array<std::uint8_t, 3>{200, 170, 120}));
  EXPECT_EQ(pixel(grab->image, 5, 5), (std::array<std::uint8_t, 3>{58, 58, 58}));

  // The redirect is undone: the window shows on screen as before.
  auto again = grabber.print_window(m->window);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(pixel(again->image, 5, 5), (std::array<std::uint8_t, 3>{58, 58, 58}));
}

// A session's picture is exactly the rectangle frame_bounds reports, so that
// screen positions map into it: the border the server draws round a window
// and client-side shadows (_GTK_FRAME_EXTENTS: left, right, top, bottom) are
// not part of it.
TEST_F(X11BackendTest, SessionPictureIsTheFrameBounds) {
  struct Case {
    const char* name;
    unsigned border;
    std::array<long, 4> extents;  // all 0: no property
  };
  const Case cases[] = {
      {"plain", 0, {0, 0, 0, 0}},
      {"border", 6, {0, 0, 0, 0}},
      {"shadows", 0, {10, 20, 30, 40}},
      {"border and shadows", 4, {8, 5, 12, 3}},
  };
  constexpr int x = 50, y = 60, w = 400, h = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    // Red where the shadows are, a blue border, a green child over the frame.
    const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, w, h, c.border, 0x0000FF, 0xFF0000);
    const auto [l, r, t, b] = c.extents;
    if (l || r || t || b) {
      XChangeProperty(dpy, win, XInternAtom(dpy, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.extents.data()), 4);
    }
    XCreateSimpleWindow(dpy, win, static_cast<int>(l), static_cast<int>(t), static_cast<unsigned>(w - l - r),
                        static_cast<unsigned>(h - t - b), 0, 0, 0x00FF00);
    XMapSubwindows(dpy, win);
    XMapRaised(dpy, win);
    XSync(dpy, False);

    const int in = static_cast<int>(c.border);
    const Rect frame{x + in + static_cast<int>(l), y + in + static_cast<int>(t), x + in + w - static_cast<int>(r),
                     y + in + h - static_cast<int>(b)};
    EXPECT_EQ(windows->frame_bounds(static_cast<WindowId>(win)), frame);
    auto grab = grab_window(GrabPlatform{*windows, grabber}, static_cast<WindowId>(win));
    ASSERT_TRUE(grab.ok()) << grab.error_text();
    EXPECT_EQ(grab->method, "wgc");
    EXPECT_EQ(grab->window_rect, frame);
    ASSERT_EQ(grab->image.width, static_cast<std::uint32_t>(frame.right - frame.left));
    ASSERT_EQ(grab->image.height, static_cast<std::uint32_t>(frame.bottom - frame.top));
    const int right = static_cast<int>(grab->image.width) - 1, bottom = static_cast<int>(grab->image.height) - 1;
    const std::array<std::uint8_t, 3> green{0, 255, 0};
    for (const auto& [px, py] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}}) {
      EXPECT_EQ(pixel(grab->image, px, py), green) << "at " << px << "," << py;
    }
    XCloseDisplay(dpy);
  }
}

// The window a capture will most likely take is kept redirected ahead of
// time, so its capture reads at once: the picture must still be the window's
// latest repaint, whole where another window covers it, and the same as what
// the window shows where nothing covers it. Each repaint is a different
// pattern drawn in many requests, the way a program repaints; a resize gives
// the window a new pixmap, whose first repaint must be waited for.
TEST_F(X11BackendTest, KeptWindowIsCapturedAsItWasJustRepainted) {
  struct Case {
    const char* name;
    unsigned long background, stripe;
    int w, h;
  };
  const Case cases[] = {
      {"first repaint", 0x3060A0, 0xF0D020, 600, 400},
      {"second repaint, other colours", 0x208040, 0xE04080, 600, 400},
      {"third repaint, back to the first", 0x3060A0, 0xF0D020, 600, 400},
      {"repaint after a resize", 0x208040, 0xE04080, 640, 380},
      {"repaint right after that", 0x3060A0, 0xF0D020, 640, 380},
  };
  constexpr int x = 40, y = 30;
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, 600, 400, 0, 0, 0x000000);
  XMapRaised(dpy, win);
  XSync(dpy, False);
  Cover cover(Rect{x + 200, y + 100, x + 500, y + 300}, 0xFF0000);
  grabber.expect_capture(static_cast<WindowId>(win));
  std::this_thread::sleep_for(300ms);  // the keeper redirects it meanwhile; a later start only costs time

  const GC gc = XCreateGC(dpy, win, 0, nullptr);
  auto rgb = [](unsigned long c) {
    return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                       static_cast<std::uint8_t>(c)};
  };
  int w = 600, h = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.w != w || c.h != h) {
      w = c.w, h = c.h;
      XResizeWindow(dpy, win, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }
    XSetForeground(dpy, gc, c.background);
    XFillRectangle(dpy, win, gc, 0, 0, w, h);
    XSetForeground(dpy, gc, c.stripe);
    for (int sx = 0; sx < w; sx += 20) XFillRectangle(dpy, win, gc, sx, 0, 10, h);
    XSync(dpy, False);

    auto grab = grab_window(GrabPlatform{*windows, grabber}, static_cast<WindowId>(win));
    ASSERT_TRUE(grab.ok()) << grab.error_text();
    EXPECT_EQ(grab->method, "wgc");
    ASSERT_EQ(grab->image.width, static_cast<std::uint32_t>(w));
    ASSERT_EQ(grab->image.height, static_cast<std::uint32_t>(h));
    int wrong = 0;
    for (int py = 0; py < h; py += 7) {
      for (int px = 0; px < w; px += 3) {
        if (pixel(grab->image, px, py) != rgb(px % 20 < 10 ? c.stripe : c.background)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels that are not the latest repaint";

    // Where nothing covers it, the screen shows the same.
    XImage* shown = XGetImage(dpy, win, 0, 0, 200, h, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    int differ = 0;
    for (int py = 0; py < h; py += 5) {
      for (int px = 0; px < 200; ++px) {
        if (rgb(XGetPixel(shown, px, py) & 0xFFFFFF) != pixel(grab->image, px, py)) ++differ;
      }
    }
    XDestroyImage(shown);
    EXPECT_EQ(differ, 0) << "pixels unlike the window on screen";
  }

  grabber.expect_capture(0);
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
}

}  // namespace
}  // namespace kavelo

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kavelo::testing_x11::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
