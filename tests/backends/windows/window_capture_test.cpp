// The Win32 window system and screen grabber against real windows under
// Wine: the GDI stand-in for a modelling program, started under the
// executable names the tracker knows.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "capture/grab.h"
#include "capture/tracker.h"
#include "backends/windows/screen_grabber_win.h"
#include "backends/windows/window_system_win.h"
#include "win32_test_support.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;
using win_backend::id_of;
using win_test::Modeller;

std::array<std::uint8_t, 3> pixel(const platform::RgbaImage& img, int x, int y) {
  const auto* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4;
  return {p[0], p[1], p[2]};
}

// The client area's origin on the screen.
POINT client_origin(HWND hwnd) {
  POINT p{0, 0};
  ::ClientToScreen(hwnd, &p);
  return p;
}

class Win32BackendTest : public ::testing::Test {
 protected:
  win_backend::WindowsWindowSystem windows;
  win_backend::WindowsScreenGrabber grabber;
};

TEST_F(Win32BackendTest, DescribesAModellingWindowByItsExecutable) {
  struct Case {
    const char* exe;
    const char* title;
    AppKind kind;
    const char* label;
    std::optional<std::string> document;
  };
  const Case cases[] = {
      {"Rhino.exe", "House.3dm (12 MB) - Rhino 8 Commercial", AppKind::rhino, "Rhino 8", "House.3dm"},
      {"SketchUp.exe", "* Villa.skp - SketchUp Pro 2024", AppKind::sketchup, "SketchUp", "Villa.skp"},
      {"Revit.exe", "Autodesk Revit 2025 - Office.rvt - 3D View: {3D}", AppKind::revit, "Revit 2025", "Office.rvt"},
      {"3dsmax.exe", "Haus \xC3\xBC.max - Autodesk 3ds Max 2024", AppKind::max3ds, "3ds Max", "Haus \xC3\xBC.max"},
      {"blender.exe", "Blender* [C:\\Projects\\house.blend]", AppKind::blender, "Blender", "house.blend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    Modeller m;
    ASSERT_TRUE(win_test::start_modeller(m, c.exe, {"--title", c.title, "--size", "900x600"}));
    const auto w = id_of(m.window);
    EXPECT_TRUE(windows.is_window(w));
    EXPECT_TRUE(windows.is_visible(w));
    EXPECT_FALSE(windows.is_minimized(w));
    EXPECT_EQ(windows.root_window(w), w);
    EXPECT_EQ(windows.process_id(w), m.process.pid());
    EXPECT_EQ(windows.class_name(w), "WinModellerFrame");
    EXPECT_EQ(windows.owner(w), std::nullopt);

    const Target t = describe_window(windows, w, std::nullopt);
    EXPECT_TRUE(t.exe.ends_with(std::string("\\") + c.exe)) << t.exe;
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(t.title, c.title);
    const TargetInfo info = label_target(t);
    EXPECT_EQ(info.label, c.label);
    EXPECT_EQ(info.document, c.document);
  }
}

TEST_F(Win32BackendTest, RectanglesMonitorsAndDpi) {
  Modeller m;
  ASSERT_TRUE(win_test::start_modeller(m, "Rhino.exe", {"--at", "100,50", "--size", "800x500"}));
  const auto w = id_of(m.window);
  const POINT origin = client_origin(m.window);
  EXPECT_EQ(windows.client_rect(w), (Rect{origin.x, origin.y, origin.x + 800, origin.y + 500}));
  const auto outer = windows.window_rect(w);
  ASSERT_TRUE(outer);
  EXPECT_LE(outer->left, origin.x);
  EXPECT_GE(outer->right, origin.x + 800);
  // Where the desktop window manager gives no frame bounds (Wine), they are
  // the window rectangle.
  const auto frame = windows.frame_bounds(w);
  if (!win_backend::dwm_frame_bounds(m.window)) {
    EXPECT_EQ(frame, outer);
  }
  EXPECT_EQ(windows.dpi(w), 96u);

  const auto monitors = windows.monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_TRUE(monitors.front().primary);
  EXPECT_EQ(monitors.front().bounds.left, 0);
  EXPECT_GT(monitors.front().bounds.right, 0);
  EXPECT_FLOAT_EQ(monitors.front().scale, 1.0f);

  const auto tops = windows.top_level_windows();
  EXPECT_NE(std::find(tops.begin(), tops.end(), w), tops.end());
}

TEST_F(Win32BackendTest, ChildViewportBelongsToItsTopLevelWindow) {
  Modeller m;
  ASSERT_TRUE(win_test::start_modeller(m, "SketchUp.exe", {"--child", "--size", "900x600"}));
  const auto w = id_of(m.window);
  const auto children = windows.child_windows(w);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(windows.class_name(children[0]), "ViewportRender");
  EXPECT_EQ(windows.title(children[0]), "Perspective");
  EXPECT_EQ(windows.root_window(children[0]), w);
  const POINT origin = client_origin(m.window);
  EXPECT_EQ(windows.window_rect(children[0]),
            (Rect{origin.x + m.viewport.left, origin.y + m.viewport.top, origin.x + m.viewport.right,
                  origin.y + m.viewport.bottom}));
}

TEST_F(Win32BackendTest, TrackerKeepsTheLastModellingWindowAndLabelsIt) {
  Modeller first;
  ASSERT_TRUE(win_test::start_modeller(first, "Revit.exe",
                                       {"--at", "0,0", "--size", "700x500", "--title",
                                        "Autodesk Revit 2025 - Office.rvt - 3D View: {3D}"}));
  auto state = std::make_shared<TrackerState>();
  ForegroundTracker tracker(state, windows);
  ::SetForegroundWindow(first.window);
  ::SetCursorPos(300, 250);
  tracker.sample();

  Modeller second;
  ASSERT_TRUE(win_test::start_modeller(second, "Rhino.exe",
                                       {"--at", "200,100", "--size", "700x500", "--title",
                                        "House.3dm (12 MB) - Rhino 8 Commercial"}));
  ::SetForegroundWindow(second.window);
  ::SetCursorPos(500, 400);
  tracker.sample();
  {
    std::lock_guard lock(state->mutex);
    ASSERT_TRUE(state->last_app);
    EXPECT_EQ(state->last_app->hwnd, id_of(second.window));
    EXPECT_EQ(state->last_app->point, (platform::Point{500, 400}));
  }

  // The program's own window in front (its capture bar clicked): the
  // modelling window and its pointer position stay.
  HWND own = ::CreateWindowExW(0, L"STATIC", L"own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ::SetForegroundWindow(own);
  ::SetCursorPos(50, 50);
  tracker.sample();
  ::DestroyWindow(own);

  const auto picked = pick_target(*state, windows);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->hwnd, id_of(second.window));
  EXPECT_EQ(picked->point, (platform::Point{500, 400}));
  const TargetInfo info = label_target(*picked);
  EXPECT_EQ(info.app, "rhino");
  EXPECT_EQ(info.label, "Rhino 8");
  EXPECT_EQ(info.document, "House.3dm");

  // Once it has closed, the choice falls back to what was in front before
  // only while that still exists; here the Rhino window was the last one.
  second.process.kill();
  EXPECT_FALSE(windows.is_window(id_of(second.window)));
  EXPECT_EQ(pick_target(*state, windows), std::nullopt);
}

// Windows.Graphics.Capture can't start under Wine: the grab says why once
// and prints the window instead. The window is this process's own, since
// Wine prints no other process's window.
TEST_F(Win32BackendTest, CaptureFallsBackToPrintWindowAndSaysSoOnce) {
  win_modeller::Options options;
  options.x = 40;
  options.y = 30;
  options.width = 1000;
  options.height = 640;
  win_test::LocalModeller m(options);
  ASSERT_NE(m.window(), nullptr);
  const auto w = id_of(m.window());

  auto session = grabber.start_session(w, platform::CaptureBorder::none, [](const platform::Frame&) { return false; });
  const bool wgc_available = session.ok();
  if (session.ok()) (*session)->stop_and_join();

  ::testing::internal::CaptureStderr();
  auto grab = grab_window(GrabPlatform{windows, grabber}, w);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(grab.ok()) << grab.error_text();
  if (wgc_available) GTEST_SKIP() << "Windows.Graphics.Capture works here";

  EXPECT_EQ(grab->method, "printwindow");
  EXPECT_TRUE(log.starts_with("[kavelo] Window capture failed: ")) << log;
  EXPECT_TRUE(log.ends_with("; trying PrintWindow\n")) << log;
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;

  const auto rect = windows.window_rect(w);
  ASSERT_TRUE(rect);
  EXPECT_EQ(grab->window_rect, *rect);
  ASSERT_EQ(grab->image.width, static_cast<std::uint32_t>(rect->right - rect->left));
  ASSERT_EQ(grab->image.height, static_cast<std::uint32_t>(rect->bottom - rect->top));
  // The painted content in its colours (blue-green-red turned round), at its
  // place inside the window's rectangle.
  const POINT origin = client_origin(m.window());
  const int ox = origin.x - rect->left, oy = origin.y - rect->top;
  const Rect v = m.viewport();
  const int cx = (v.left + v.right) / 2, cy = (v.top + v.bottom) / 2 + 30;
  EXPECT_EQ(pixel(grab->image, ox + cx, oy + cy), (std::array<std::uint8_t, 3>{200, 170, 120}));
  EXPECT_EQ(pixel(grab->image, ox + 5, oy + 5), (std::array<std::uint8_t, 3>{58, 58, 58}));
  EXPECT_EQ(pixel(grab->image, ox + v.left + 4, oy + 40), (std::array<std::uint8_t, 3>{214, 214, 214}));
}

// Wine hands a print of another process's window no device context it can
// paint into: the picture comes back black and the grab says so.
TEST_F(Win32BackendTest, BlankPrintIsAnError) {
  Modeller m;
  ASSERT_TRUE(win_test::start_modeller(m, "Rhino.exe", {"--size", "600x400"}));
  auto print = grabber.print_window(id_of(m.window));
  ASSERT_TRUE(print.ok()) << print.error_text();
  if (!is_mostly_black(print->image)) GTEST_SKIP() << "this system prints other programs' windows";
  ::testing::internal::CaptureStderr();
  auto grab = grab_window(GrabPlatform{windows, grabber}, id_of(m.window));
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(grab.ok());
  EXPECT_EQ(grab.error_text(), "The window came back blank. Make sure it isn't minimised and try again.");
}

TEST_F(Win32BackendTest, ClosedWindowFailsWithoutHarm) {
  Modeller m;
  ASSERT_TRUE(win_test::start_modeller(m, "Rhino.exe", {}));
  const auto w = id_of(m.window);
  m.process.kill();
  EXPECT_FALSE(windows.is_window(w));
  EXPECT_FALSE(windows.window_rect(w));
  EXPECT_FALSE(windows.root_window(w));
  EXPECT_EQ(windows.title(w), "");
  EXPECT_EQ(windows.class_name(w), "");
  EXPECT_EQ(windows.process_id(w), 0u);
  EXPECT_FALSE(grabber.start_session(w, platform::CaptureBorder::none, [](const platform::Frame&) { return false; })
                   .ok());
  auto print = grabber.print_window(w);
  ASSERT_FALSE(print.ok());
  EXPECT_EQ(print.error_text(), "The window has no size.");
  ::testing::internal::CaptureStderr();
  auto grab = grab_window(GrabPlatform{windows, grabber}, w);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(grab.ok());
  EXPECT_EQ(grab.error_text(), "The window has no size.");
}

TEST_F(Win32BackendTest, MinimisedWindowIsSeenAsMinimised) {
  Modeller m;
  ASSERT_TRUE(win_test::start_modeller(m, "Revit.exe", {"--minimized"}));
  const auto w = id_of(m.window);
  EXPECT_TRUE(windows.is_window(w));
  EXPECT_TRUE(windows.is_minimized(w));
}

}  // namespace
}  // namespace kavelo
