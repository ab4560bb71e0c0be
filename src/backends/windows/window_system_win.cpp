#include "backends/windows/window_system_win.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstdint>

#include "base/win_text.h"
#include "backends/windows/handles_win.h"

namespace kavelo::win_backend {
namespace {

using platform::WindowId;

void ensure_thread_dpi_awareness() {
  thread_local bool done = false;
  if (done) return;
  done = true;
  ::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

Rect rect_of(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Text of a call that fills a UTF-16 buffer of `N` units and returns how many
// it wrote (0 or less: nothing).
template <std::size_t N, class Fill>
std::string buffer_text(Fill fill) {
  wchar_t buffer[N] = {};
  const int n = fill(buffer, static_cast<int>(N));
  if (n <= 0) return {};
  return utf8_from_wide(std::wstring_view(buffer, static_cast<std::size_t>(n)));
}

}  // namespace

HWND hwnd_of(WindowId id) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(id)); }
WindowId id_of(HWND hwnd) { return static_cast<WindowId>(reinterpret_cast<std::intptr_t>(hwnd)); }

std::optional<Rect> dwm_frame_bounds(HWND hwnd) {
  RECT r{};
  if (::DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r) != S_OK) return std::nullopt;
  return rect_of(r);
}

std::optional<WindowId> WindowsWindowSystem::foreground_window() {
  ensure_thread_dpi_awareness();
  HWND h = ::GetForegroundWindow();
  if (h == nullptr) return std::nullopt;
  return id_of(h);
}

std::optional<WindowId> WindowsWindowSystem::root_window(WindowId w) {
  ensure_thread_dpi_awareness();
  HWND h = hwnd_of(w);
  if (!::IsWindow(h)) return std::nullopt;
  HWND root = ::GetAncestor(h, GA_ROOT);
  return id_of(root != nullptr ? root : h);
}

bool WindowsWindowSystem::is_window(WindowId w) { return w != 0 && ::IsWindow(hwnd_of(w)) != FALSE; }

std::uint32_t WindowsWindowSystem::process_id(WindowId w) {
  DWORD pid = 0;
  if (::GetWindowThreadProcessId(hwnd_of(w), &pid) == 0) return 0;
  return pid;
}

std::optional<std::string> WindowsWindowSystem::process_image_path(std::uint32_t pid) {
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  wchar_t buffer[1024] = {};
  DWORD size = 1024;
  if (!::QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) return std::nullopt;
  return utf8_from_wide(std::wstring_view(buffer, size));
}

std::string WindowsWindowSystem::class_name(WindowId w) {
  return buffer_text<256>([&](wchar_t* b, int n) { return ::GetClassNameW(hwnd_of(w), b, n); });
}

std::string WindowsWindowSystem::title(WindowId w) {
  return buffer_text<512>([&](wchar_t* b, int n) { return ::GetWindowTextW(hwnd_of(w), b, n); });
}

std::optional<Rect> WindowsWindowSystem::window_rect(WindowId w) {
  ensure_thread_dpi_awareness();
  RECT r{};
  if (!::GetWindowRect(hwnd_of(w), &r)) return std::nullopt;
  return rect_of(r);
}

std::optional<Rect> WindowsWindowSystem::client_rect(WindowId w) {
  ensure_thread_dpi_awareness();
  RECT r{};
  HWND h = hwnd_of(w);
  if (!::GetClientRect(h, &r)) return std::nullopt;
  POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  ::SetLastError(0);
  if (::MapWindowPoints(h, nullptr, corners, 2) == 0 && ::GetLastError() != 0) return std::nullopt;
  return Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

std::optional<Rect> WindowsWindowSystem::frame_bounds(WindowId w) {
  ensure_thread_dpi_awareness();
  if (auto bounds = dwm_frame_bounds(hwnd_of(w))) return bounds;
  return window_rect(w);
}

bool WindowsWindowSystem::is_visible(WindowId w) { return ::IsWindowVisible(hwnd_of(w)) != FALSE; }

bool WindowsWindowSystem::is_minimized(WindowId w) { return ::IsIconic(hwnd_of(w)) != FALSE; }

std::uint32_t WindowsWindowSystem::dpi(WindowId w) {
  ensure_thread_dpi_awareness();
  return ::GetDpiForWindow(hwnd_of(w));
}

std::vector<WindowId> WindowsWindowSystem::child_windows(WindowId w) {
  std::vector<WindowId> out;
  ::EnumChildWindows(
      hwnd_of(w),
      [](HWND child, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<WindowId>*>(p)->push_back(id_of(child));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::vector<WindowId> WindowsWindowSystem::top_level_windows() {
  std::vector<WindowId> out;
  ::EnumWindows(
      [](HWND top, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<WindowId>*>(p)->push_back(id_of(top));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::optional<platform::Point> WindowsWindowSystem::cursor_position() {
  ensure_thread_dpi_awareness();
  POINT p{};
  if (!::GetCursorPos(&p)) return std::nullopt;
  return platform::Point{p.x, p.y};
}

std::vector<platform::Monitor> WindowsWindowSystem::monitors() {
  ensure_thread_dpi_awareness();
  std::vector<platform::Monitor> out;
  ::EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM p) -> BOOL {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
        platform::Monitor m;
        m.bounds = rect_of(info.rcMonitor);
        m.work_area = rect_of(info.rcWork);
        m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        UINT dpi_x = 0, dpi_y = 0;
        if (::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) == S_OK && dpi_x > 0) {
          m.scale = static_cast<float>(dpi_x) / 96.0f;
        }
        reinterpret_cast<std::vector<platform::Monitor>*>(p)->push_back(m);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

std::uint32_t WindowsWindowSystem::own_process_id() { return ::GetCurrentProcessId(); }

std::optional<WindowId> WindowsWindowSystem::owner(WindowId w) {
  HWND o = ::GetWindow(hwnd_of(w), GW_OWNER);
  if (o == nullptr) return std::nullopt;
  return id_of(o);
}

}  // namespace kavelo::win_backend
