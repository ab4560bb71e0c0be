// The X11 window system and screen grabber against real windows on a private
// Xvfb: a painted stand-in for a modelling program started under an
// executable name the tracker knows.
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
  return testing_x11::start_modeller(FAKE_MODELLER, dir, std::move(args));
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

std::array<std::uint8_t, 3> pixel(const platform::RgbaImage& img, int x, int y) {
  const auto* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4;
  return {p[0], p[1], p[2]};
}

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

TEST_F(X11BackendTest, DescribesAProgramWindow) {
  auto m = start_modeller(dir, {"--at", "100,50", "--size", "1000x700", "--title", "Haus \xC3\xBC.max - 3ds Max"});
  ASSERT_TRUE(m && m->window);

  EXPECT_EQ(windows->root_window(m->window), m->window);
  EXPECT_TRUE(windows->is_window(m->window));
  EXPECT_TRUE(windows->is_visible(m->window));
  EXPECT_FALSE(windows->is_minimized(m->window));
  EXPECT_EQ(windows->process_id(m->window), static_cast<std::uint32_t>(m->child.pid()));
  EXPECT_EQ(windows->window_rect(m->window), (Rect{100, 50, 1100, 750}));
  EXPECT_EQ(windows->frame_bounds(m->window), (Rect{100, 50, 1100, 750}));
  EXPECT_EQ(windows->class_name(m->window), "3dsmax");

  const Target t = describe_window(*windows, m->window, std::nullopt);
  EXPECT_EQ(fs::path(t.exe).filename(), "3dsmax");
  EXPECT_EQ(t.kind, AppKind::max3ds);
  EXPECT_EQ(t.title, "Haus \xC3\xBC.max - 3ds Max");
  EXPECT_EQ(label_target(t).document, "Haus \xC3\xBC.max");

  const auto monitors = windows->monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(monitors.front().bounds, (Rect{0, 0, 1600, 1000}));
  EXPECT_TRUE(monitors.front().primary);

  // The tracker sees it once it has the focus, with the pointer inside.
  Display* dpy = XOpenDisplay(nullptr);
  XSetInputFocus(dpy, static_cast<Window>(m->window), RevertToParent, CurrentTime);
  XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, 600, 400);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  EXPECT_EQ(windows->foreground_window(), m->window);
  EXPECT_EQ(windows->cursor_position(), (platform::Point{600, 400}));
  auto state = std::make_shared<TrackerState>();
  ForegroundTracker tracker(state, *windows);
  tracker.sample();
  ASSERT_TRUE(state->last_app);
  EXPECT_EQ(state->last_app->hwnd, m->window);
  EXPECT_EQ(state->last_app->point, (platform::Point{600, 400}));
}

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

TEST_F(X11BackendTest, ChildWindowsBelongToTheirTopLevelWindow) {
  auto m = start_modeller(dir, {"--child", "--size", "900x600"});
  ASSERT_TRUE(m && m->window);
  const auto children = windows->child_windows(m->window);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(windows->root_window(children[0]), m->window);
  EXPECT_EQ(windows->window_rect(children[0]),
            (Rect{m->viewport.left, m->viewport.top, m->viewport.right, m->viewport.bottom}));
  const auto tops = windows->top_level_windows();
  EXPECT_NE(std::find(tops.begin(), tops.end(), m->window), tops.end());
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

TEST_F(X11BackendTest, ClosedWindowFailsWithoutHarm) {
  auto m = start_modeller(dir, {});
  ASSERT_TRUE(m && m->window);
  const WindowId w = m->window;
  m->child.stop();
  for (int i = 0; i < 200 && windows->is_window(w); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(windows->is_window(w));
  EXPECT_FALSE(windows->window_rect(w));
  EXPECT_EQ(windows->title(w), "");
  EXPECT_EQ(windows->class_name(w), "");
  EXPECT_FALSE(windows->root_window(w));
  EXPECT_FALSE(grabber.start_session(w, platform::CaptureBorder::none, [](const platform::Frame&) { return false; })
                   .ok());
  ::testing::internal::CaptureStderr();
  auto grab = grab_window(GrabPlatform{*windows, grabber}, w);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(grab.ok());
  EXPECT_EQ(grab.error_text(), "The window has no size.");
}

}  // namespace
}  // namespace kavelo

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new kavelo::testing_x11::XvfbEnvironment);
  return RUN_ALL_TESTS();
}
