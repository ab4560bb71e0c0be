// The native side of the WebView2 shell under Wine, with real Win32 windows:
// the frameless window's resize edges and minimum size, the capture bar's
// flags and place, the close handler, the user-interface queue, and the
// resources kavelo.exe carries. (The web view itself needs the WebView2
// Runtime, which Wine lacks.)
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/windows/shell_frame_win.h"
#include "backends/windows/ui_queue_win.h"
#include "win32_test_support.h"
#include "support/test_paths.h"

// Tests the native side of the Win32 shell with real windows. Pure functions (frameless_hit_test,
// initial_frame_rect) are checked against worked rectangles. ShellFrame windows are built from the
// two configs below, and each test pumps messages with win_test::pump_until before reading window
// state, since show, hide, maximise and close take effect through the message loop. UiQueue is
// checked by posting from worker threads and pumping on the test thread, which is the UI thread.
// The last test opens the program named by KAVELO_PROGRAM as data and reads its icon group,
// manifest, version block and PE header.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace kavelo::win_backend {
namespace {

using namespace std::chrono_literals;

// Frameless, centred main window whose 960 by 600 minimum is what WM_GETMINMAXINFO must report
// later.
platform::WindowConfig main_window() {
  platform::WindowConfig c;
  c.label = "main";
  c.page = "index.html";
  c.title = "Kavelo";
  c.width = 1000;
  c.height = 640;
  c.min_width = 960;
  c.min_height = 600;
  c.centered = true;
  c.decorations = false;
  c.background = platform::Rgba{18, 17, 16, 255};
  return c;
}

// Fixed-size, topmost, unfocused bar kept out of the taskbar; x and y are logical positions that
// initial_frame_rect scales.
platform::WindowConfig capture_bar(double x, double y) {
  platform::WindowConfig c;
  c.label = "minibar";
  c.page = "index.html?view=minibar";
  c.title = "Kavelo capture";
  c.width = 318;
  c.height = 46;
  c.x = x;
  c.y = y;
  c.resizable = false;
  c.decorations = false;
  c.transparent = true;
  c.shadow = false;
  c.always_on_top = true;
  c.skip_taskbar = true;
  c.focused = false;
  return c;
}

// MAKELPARAM packs screen coordinates; the result is whatever the window procedure answers for
// WM_NCHITTEST.
LRESULT hit(HWND hwnd, int x, int y) { return ::SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)); }

// Window 100..500 by 50..350 with a 5-pixel band: right and bottom are exclusive, so 499 is the
// last pixel inside and 500 is HTNOWHERE.
TEST(ShellFrame, FramelessHitTestFindsEdgesAndCorners) {
  const RECT w{100, 50, 500, 350};
  struct Case {
    POINT p;
    bool resizable;
    bool maximized;
    LRESULT expected;
  };
  // 102 and 497 lie within 5 pixels of an edge and resize, 105 does not; a non-resizable or
  // maximised window answers HTCLIENT even at a corner.
  for (const Case& c : {
           Case{{100, 50}, true, false, HTTOPLEFT},     Case{{499, 50}, true, false, HTTOPRIGHT},
           Case{{100, 349}, true, false, HTBOTTOMLEFT}, Case{{499, 349}, true, false, HTBOTTOMRIGHT},
           Case{{102, 200}, true, false, HTLEFT},       Case{{497, 200}, true, false, HTRIGHT},
           Case{{300, 52}, true, false, HTTOP},         Case{{300, 347}, true, false, HTBOTTOM},
           Case{{105, 200}, true, false, HTCLIENT},     Case{{300, 200}, true, false, HTCLIENT},
           Case{{500, 200}, true, false, HTNOWHERE},    Case{{99, 200}, true, false, HTNOWHERE},
           Case{{100, 50}, false, false, HTCLIENT},     Case{{102, 200}, true, true, HTCLIENT},
       }) {
    EXPECT_EQ(frameless_hit_test(w, c.p, 5, c.resizable, c.maximized), c.expected)
        << c.p.x << "," << c.p.y << " resizable " << c.resizable << " maximised " << c.maximized;
  }
}

TEST(ShellFrame, PlacementInPhysicalPixels) {
  const RECT work{0, 0, 1920, 1040};
  platform::WindowConfig centred = main_window();
  centred.width = 1280;
  centred.height = 800;
  // Centring in the work area: (1920 - 1280) / 2 = 320 and (1040 - 800) / 2 = 120.
  EXPECT_EQ(initial_frame_rect(centred, work, 1.0, POINT{}), (RECT{320, 120, 1600, 920}));
  // At 150 % the logical size and position grow alike.
  platform::WindowConfig bar = capture_bar(694.33, 6);
  // At 1.5, x 694.33 becomes 1041.495 and lands on 1041, y 6 becomes 9, and 318 by 46 becomes 477
  // by 69.
  EXPECT_EQ(initial_frame_rect(bar, work, 1.5, POINT{}), (RECT{1041, 9, 1041 + 477, 9 + 69}));
  platform::WindowConfig free = main_window();
  free.centered = false;
  // Without centring the POINT passed in is the top-left corner and the size is added to it.
  EXPECT_EQ(initial_frame_rect(free, work, 1.0, POINT{7, 9}), (RECT{7, 9, 1007, 649}));
}

TEST(ShellFrame, MainWindowResizesFromItsEdgesAndKeepsItsMinimumSize) {
  auto frame = ShellFrame::create(main_window(), {});
  ASSERT_TRUE(frame.ok()) << frame.error_text();
  HWND hwnd = (*frame)->hwnd();
  (*frame)->show();
  // The predicate never holds, so this only pumps messages for the full 200 ms so that showing
  // takes effect.
  win_test::pump_until([] { return false; }, 200ms);

  RECT w{};
  ::GetWindowRect(hwnd, &w);
  EXPECT_EQ(w.right - w.left, 1000);
  EXPECT_EQ(w.bottom - w.top, 640);
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // The client area equals the window rectangle, so there is no non-client frame.
  EXPECT_EQ(client.right, 1000) << "no frame: the page has the whole window";
  EXPECT_EQ(client.bottom, 640);

  // GetWindowRect gives screen coordinates, which is what WM_NCHITTEST expects; one pixel in from
  // a corner is inside the band.
  EXPECT_EQ(hit(hwnd, w.left + 1, w.top + 1), HTTOPLEFT);
  EXPECT_EQ(hit(hwnd, w.right - 2, (w.top + w.bottom) / 2), HTRIGHT);
  EXPECT_EQ(hit(hwnd, (w.left + w.right) / 2, w.bottom - 1), HTBOTTOM);
  EXPECT_EQ(hit(hwnd, (w.left + w.right) / 2, (w.top + w.bottom) / 2), HTCLIENT);

  // The web view leaves the band free, so the window sees the mouse there.
  const int band = (*frame)->band();
  // The content area is inset by the band on every side, leaving that strip for the window's own
  // hit test.
  EXPECT_EQ((*frame)->content_rect(), (RECT{band, band, 1000 - band, 640 - band}));

  // A zeroed MINMAXINFO is sent synchronously, so the handler's minimum is read straight back.
  MINMAXINFO info{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 960);
  EXPECT_EQ(info.ptMinTrackSize.y, 600);

  (*frame)->toggle_maximize();
  win_test::pump_until([&] { return ::IsZoomed(hwnd) != FALSE; }, 3s);
  ASSERT_TRUE(::IsZoomed(hwnd));
  ::GetWindowRect(hwnd, &w);
  // Once zoomed, the corner pixel is client area rather than a resize handle.
  EXPECT_EQ(hit(hwnd, w.left + 1, w.top + 1), HTCLIENT) << "a maximised window does not resize";
  ::GetClientRect(hwnd, &client);
  // When maximised the content area fills the whole client rectangle with no band.
  EXPECT_EQ((*frame)->content_rect(), client);
  // Hidden to the tray and shown again, it is still maximised.
  (*frame)->hide();
  (*frame)->show();
  win_test::pump_until([] { return false; }, 200ms);
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_TRUE(::IsZoomed(hwnd)) << "showing again keeps the window's state";
  (*frame)->toggle_maximize();
  win_test::pump_until([&] { return ::IsZoomed(hwnd) == FALSE; }, 3s);
  EXPECT_FALSE(::IsZoomed(hwnd));
}

// Another window is made foreground first so the test can see that showing the bar does not take
// that away.
TEST(ShellFrame, CaptureBarStaysOnTopOutOfTheTaskbarAndLeavesTheFocus) {
  auto other = ShellFrame::create(main_window(), {});
  ASSERT_TRUE(other.ok());
  (*other)->show();
  (*other)->focus();
  win_test::pump_until([&] { return ::GetForegroundWindow() == (*other)->hwnd(); }, 3s);
  ASSERT_EQ(::GetForegroundWindow(), (*other)->hwnd());

  auto bar = ShellFrame::create(capture_bar(40, 6), {});
  ASSERT_TRUE(bar.ok()) << bar.error_text();
  HWND hwnd = (*bar)->hwnd();
  (*bar)->show();
  win_test::pump_until([] { return false; }, 300ms);

  // Topmost and tool-window styles without WS_EX_APPWINDOW keep the bar above others and out of
  // the taskbar; no thick frame or caption means no frame of its own.
  const LONG_PTR ex = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  EXPECT_TRUE(ex & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(ex & WS_EX_APPWINDOW);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_EQ(::GetForegroundWindow(), (*other)->hwnd()) << "the bar takes no focus when shown";
  // Hidden and shown again (the tray's item, the settings), it still takes none.
  (*bar)->hide();
  win_test::pump_until([&] { return ::IsWindowVisible(hwnd) == FALSE; }, 3s);
  ASSERT_FALSE(::IsWindowVisible(hwnd));
  (*bar)->show();
  win_test::pump_until([] { return false; }, 300ms);
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_EQ(::GetForegroundWindow(), (*other)->hwnd()) << "the bar takes no focus when shown again";

  RECT w{};
  ::GetWindowRect(hwnd, &w);
  // The window rectangle equals the config's x, y, width and height unchanged, which needs a scale
  // of 1.
  EXPECT_EQ(w, (RECT{40, 6, 40 + 318, 6 + 46}));
  EXPECT_EQ(hit(hwnd, w.left + 1, w.top + 1), HTCLIENT) << "the bar does not resize";
  // A non-resizable window gets no band, so its content area is its whole client rectangle.
  EXPECT_EQ((*bar)->content_rect(), (RECT{0, 0, 318, 46}));
  MINMAXINFO info{};
  ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // Maximum width and minimum height both equal the fixed size, so dragging cannot change it.
  EXPECT_EQ(info.ptMaxTrackSize.x, 318);
  EXPECT_EQ(info.ptMinTrackSize.y, 46);
}

// on_close's return value decides the outcome: true keeps the window, false lets it be destroyed.
TEST(ShellFrame, CloseAsksTheHandlerWhichMayKeepTheWindow) {
  bool keep = true;
  int asked = 0;
  bool destroyed = false;
  ShellFrame::Events events;
  events.on_close = [&] {
    ++asked;
    return keep;
  };
  events.on_destroyed = [&] { destroyed = true; };
  auto frame = ShellFrame::create(main_window(), events);
  ASSERT_TRUE(frame.ok());
  HWND hwnd = (*frame)->hwnd();

  (*frame)->request_close();
  win_test::pump_until([&] { return asked == 1; }, 3s);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_FALSE(destroyed);

  keep = false;
  ::SendMessageW(hwnd, WM_CLOSE, 0, 0);  // as Alt+F4 would
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(destroyed);
  // After destruction the frame gives a null handle, not the stale one.
  EXPECT_EQ((*frame)->hwnd(), nullptr);
}

// Four threads post 200 tasks each; only the test thread pumps, so every task has to run there.
TEST(UiQueue, TasksFromOtherThreadsRunInOrderOnTheUiThread) {
  auto queue = UiQueue::create();
  ASSERT_TRUE(queue.ok()) << queue.error_text();
  UiQueue& q = **queue;
  EXPECT_TRUE(q.on_ui_thread());
  constexpr int threads = 4, per_thread = 200;
  std::vector<std::vector<int>> seen(threads);
  std::atomic<int> wrong_thread{0};
  std::atomic<bool> off_ui{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&, t] {
      // Worker threads must not count as the UI thread.
      if (q.on_ui_thread()) off_ui = true;
      for (int i = 0; i < per_thread; ++i) {
        q.post([&, t, i] {
          if (!q.on_ui_thread()) ++wrong_thread;
          // Each thread's vector is written only by its own tasks, and those run on the UI thread.
          seen[t].push_back(i);
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  const bool all = win_test::pump_until(
      [&] {
        for (const auto& s : seen) {
          if (s.size() != per_thread) return false;
        }
        return true;
      },
      10s);
  ASSERT_TRUE(all);
  EXPECT_FALSE(off_ui);
  EXPECT_EQ(wrong_thread, 0);
  for (const auto& s : seen) {
    // Only the order within each poster is checked; how the threads' tasks interleave is left
    // open.
    for (int i = 0; i < per_thread; ++i) ASSERT_EQ(s[i], i);
  }
}

// What kavelo.exe carries, read from the file as Windows reads it.
TEST(Program, ResourcesIconManifestVersionAndSubsystem) {
  const std::wstring exe = kavelo::testing::path_from_env("KAVELO_PROGRAM").wstring();
  // Loaded as a data file and image resource, so none of the program's code runs.
  HMODULE module = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);

  // Icon group 32512 is read as raw bytes in the group-icon directory layout.
  HRSRC group = ::FindResourceW(module, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr) << "icon group 32512";
  const auto* dir = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
  ASSERT_NE(dir, nullptr);
  // The entry count is the WORD at offset 4, after the reserved and type words; entries of 14
  // bytes begin at offset 6.
  const WORD count = *reinterpret_cast<const WORD*>(dir + 4);
  std::vector<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = dir + 6 + 14 * i;  // width, height, colours, reserved, planes, bits, bytes, id
    // A width byte of 0 stands for 256 pixels.
    sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
    // Offset 6 within an entry is the bit count of that image.
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "32-bit images";
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));

  HRSRC manifest = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  // The manifest resource has no terminating zero, so its length comes from SizeofResource.
  std::string text(static_cast<const char*>(::LockResource(::LoadResource(module, manifest))),
                   ::SizeofResource(module, manifest));
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
  // Together these match the common-controls version 6 dependency and its public key token.
  EXPECT_NE(text.find("6595b64144ccf1df"), std::string::npos);
  EXPECT_NE(text.find(">PerMonitorV2<"), std::string::npos);
  // No requestedExecutionLevel means the manifest asks for no elevation.
  EXPECT_EQ(text.find("requestedExecutionLevel"), std::string::npos);
  ::FreeLibrary(module);

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // MAKELONG(low, high) puts the major number in the high word, so these two words read 2.0 and
  // 1.0, that is 2.0.1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 2));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 2));
  for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"ProductName", L"FileVersion", L"ProductVersion"}) {
    wchar_t* value = nullptr;
    // Block 000004b0 is the language-neutral table in code page 1200, UTF-16.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + key;
    ASSERT_TRUE(::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len)) << path.size();
    // Keys naming a version expect 2.0.1; every other key expects Kavelo.
    const std::wstring expected = std::wstring(key).find(L"Version") != std::wstring::npos ? L"2.0.1" : L"Kavelo";
    EXPECT_EQ(std::wstring(value), expected);
  }

  // The GUI subsystem: no console window opens with the program.
  HANDLE file = ::CreateFileW(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The first 4096 bytes are read on the assumption that e_lfanew and the NT headers fall within
  // them.
  std::vector<BYTE> head(4096);
  DWORD read = 0;
  ::ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr);
  ::CloseHandle(file);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
  // The header is read in its 64-bit layout, and Subsystem must mark a GUI program.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(head.data() + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace kavelo::win_backend
