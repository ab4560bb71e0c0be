// The Win32 window system and screen grabber against real windows under
// Wine: the GDI stand-in for a modelling program, started under the
// executable names the tracker knows. The contract every backend keeps runs
// here through Win32Env; the cases below it are Win32's own.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "capture/grab.h"
#include "base/win_text.h"
#include "capture/tracker.h"
#include "backends/windows/screen_grabber_win.h"
#include "backends/windows/window_system_win.h"
#include "platform/screen_grabber_contract.h"
#include "platform/window_system_contract.h"
#include "win32_test_support.h"

namespace kavelo {
namespace {

using namespace std::chrono_literals;
using win_backend::id_of;
using win_test::Modeller;

using namespace contract;  // the suites and their stand-in

// The client area's origin on the screen.
POINT client_origin(HWND hwnd) {
  POINT p{0, 0};
  ::ClientToScreen(hwnd, &p);
  return p;
}

// The backend and the stand-in started under the program's name (in this
// process when it is to be printed: Wine prints no other process's window).
class Win32Env {
 public:
  static constexpr const char* frame_class = "WinModellerFrame";
  static constexpr bool decorated = true;

  platform::WindowSystem& windows() { return windows_; }
  platform::ScreenGrabber& grabber() { return grabber_; }

  std::unique_ptr<StandIn> start(const StandInOptions& o) {
    if (o.printable) {
      win_modeller::Options options;
      options.x = o.at.x;
      options.y = o.at.y;
      options.width = o.width;
      options.height = o.height;
      options.title = wide_from_utf8(o.title);
      options.child = o.child;
      options.minimized = o.minimized;
      auto s = std::make_unique<Local>(options);
      if (s->modeller->window() == nullptr) return nullptr;
      s->window = id_of(s->modeller->window());
      s->pid = ::GetCurrentProcessId();
      s->viewport = s->modeller->viewport();
      return s;
    }
    std::vector<std::string> args = {"--at", std::to_string(o.at.x) + "," + std::to_string(o.at.y), "--size",
                                     std::to_string(o.width) + "x" + std::to_string(o.height), "--title", o.title};
    if (o.child) args.push_back("--child");
    if (o.minimized) args.push_back("--minimized");
    auto s = std::make_unique<Started>();
    if (!win_test::start_modeller(s->modeller, o.program + ".exe", args)) return nullptr;
    s->window = id_of(s->modeller.window);
    s->pid = s->modeller.process.pid();
    s->viewport = s->modeller.viewport;
    return s;
  }

  std::unique_ptr<StandIn> own_window(Rect r) {
    auto s = std::make_unique<Own>();
    s->hwnd = ::CreateWindowExW(0, L"STATIC", L"own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (s->hwnd == nullptr) return nullptr;
    s->window = id_of(s->hwnd);
    s->pid = ::GetCurrentProcessId();
    return s;
  }

  void bring_forward(WindowId w, Point cursor) {
    ::SetForegroundWindow(win_backend::hwnd_of(w));
    ::SetCursorPos(cursor.x, cursor.y);
  }
  void set_title(WindowId w, const std::string& title) {
    ::SetWindowTextW(win_backend::hwnd_of(w), wide_from_utf8(title).c_str());
  }
  Point client_origin(WindowId w) {
    const POINT p = kavelo::client_origin(win_backend::hwnd_of(w));
    return {p.x, p.y};
  }
  // Where the desktop window manager gives no frame bounds (Wine).
  bool frame_is_window_rect(WindowId w) { return !win_backend::dwm_frame_bounds(win_backend::hwnd_of(w)); }
  Rect primary_screen() { return {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}; }
  std::string exe_ending(const std::string& program) { return "\\" + program + ".exe"; }

 private:
  struct Started : StandIn {
    Modeller modeller;
    void close() override { modeller.process.kill(); }
  };
  struct Local : StandIn {
    explicit Local(const win_modeller::Options& options)
        : modeller(std::make_unique<win_test::LocalModeller>(options)) {}
    void close() override { modeller.reset(); }
    std::unique_ptr<win_test::LocalModeller> modeller;
  };
  struct Own : StandIn {
    HWND hwnd = nullptr;
    ~Own() override { close(); }
    void close() override {
      if (hwnd != nullptr) ::DestroyWindow(hwnd);
      hwnd = nullptr;
    }
  };

  win_backend::WindowsWindowSystem windows_;
  win_backend::WindowsScreenGrabber grabber_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, WindowSystemContract, Win32Env);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ScreenGrabberContract, Win32Env);

class Win32BackendTest : public ::testing::Test {
 protected:
  win_backend::WindowsWindowSystem windows;
  win_backend::WindowsScreenGrabber grabber;
};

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
  // What the picture holds: Win32/ScreenGrabberContract.GrabIsTheWindowAsPainted.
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

}  // namespace
}  // namespace kavelo
