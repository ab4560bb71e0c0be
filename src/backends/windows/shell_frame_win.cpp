/*
 * Builds the native top-level window from a WindowConfig and runs its messages. create registers
 * the window class once, turns logical sizes into physical pixels at the primary monitor's DPI,
 * and passes the new ShellFrame as the creation parameter; window_proc then finds it through
 * GWLP_USERDATA and calls handle. For a frameless window, handle makes the whole window client
 * area, answers hit-tests so the outer band resizes, and keeps a maximised window within the work
 * area. WM_NCDESTROY and the destructor both clear the user-data pointer and hwnd_, so whichever
 * runs first leaves the other nothing to do.
 */
#include "backends/windows/shell_frame_win.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <cmath>

#include "base/win_text.h"
#include "backends/windows/tray_win.h"

namespace kavelo::win_backend {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"KaveloWindow";

int scaled(double logical, double scale) { return static_cast<int>(std::lround(logical * scale)); }

// 96 DPI is scale 1.0 and 144 is 1.5; a DPI of 0 falls back to 1.0 so sizes never collapse to
// zero.
double dpi_scale(UINT dpi) { return dpi > 0 ? dpi / 96.0 : 1.0; }

// The primary monitor's work area and scale (the monitor holding the origin).
void primary_monitor(RECT& work, double& scale) {
  HMONITOR monitor = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // These defaults (1024x768 at scale 1.0) stand when the monitor or its information cannot be
  // had.
  work = RECT{0, 0, 1024, 768};
  scale = 1.0;
  if (monitor && ::GetMonitorInfoW(monitor, &info)) work = info.rcWork;
  UINT dpi_x = 0, dpi_y = 0;
  // Only the horizontal effective DPI sets the scale.
  if (monitor && ::GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y) == S_OK) scale = dpi_scale(dpi_x);
}

}  // namespace

LRESULT frameless_hit_test(const RECT& w, POINT p, int band, bool resizable, bool maximized) {
  // Right and bottom edges are exclusive, as with RECT.
  if (p.x < w.left || p.x >= w.right || p.y < w.top || p.y >= w.bottom) return HTNOWHERE;
  // Without resize edges, everything inside is client area, where the web view takes the input.
  if (!resizable || maximized) return HTCLIENT;
  // The band is measured inward from each edge, and corners are tested first: in a 0..800 by
  // 0..600 window with band 5, the point (2, 598) is both left and bottom, so it gives
  // HTBOTTOMLEFT.
  const bool left = p.x < w.left + band;
  const bool right = p.x >= w.right - band;
  const bool top = p.y < w.top + band;
  const bool bottom = p.y >= w.bottom - band;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

RECT initial_frame_rect(const platform::WindowConfig& c, const RECT& work, double scale, POINT fallback) {
  const int width = scaled(c.width, scale);
  const int height = scaled(c.height, scale);
  POINT at = fallback;
  // A position needs both x and y; one alone is ignored and falls through to centring or the
  // fallback.
  if (c.x && c.y) {
    at = POINT{scaled(*c.x, scale), scaled(*c.y, scale)};
  } else if (c.centered) {
    // Integer centring in the work area: a 1920-wide work area and a 1000-wide window give a left
    // edge of 460. A window larger than the work area gets a negative offset.
    at = POINT{work.left + ((work.right - work.left) - width) / 2, work.top + ((work.bottom - work.top) - height) / 2};
  }
  return RECT{at.x, at.y, at.x + width, at.y + height};
}

ShellFrame::ShellFrame(platform::WindowConfig config, Events events)
    : config_(std::move(config)), events_(std::move(events)) {}

Result<std::unique_ptr<ShellFrame>> ShellFrame::create(const platform::WindowConfig& config, Events events) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The class is registered once per process; later windows reuse it.
  if (!::GetClassInfoExW(instance, WINDOW_CLASS, &wc)) {
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &ShellFrame::window_proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(PROGRAM_ICON_RESOURCE));
    wc.lpszClassName = WINDOW_CLASS;
    // Another registration winning the race counts as success.
    if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return make_error("cannot register the window class: " + windows_error_text(::GetLastError()));
    }
  }

  // The frame exists before its window so that its pointer can reach WM_NCCREATE through
  // CreateWindowExW.
  auto frame = std::unique_ptr<ShellFrame>(new ShellFrame(config, std::move(events)));
  // c refers to the frame's own copy, which lives as long as the frame.
  const platform::WindowConfig& c = frame->config_;
  DWORD style = WS_CLIPCHILDREN;
  if (c.decorations) {
    style |= WS_OVERLAPPEDWINDOW;
    if (!c.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    // A popup keeps the system's minimise, maximise and snap behaviour
    // through these styles while the client area covers the whole window.
    style |= WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    if (c.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  }
  DWORD ex_style = 0;
  // WS_EX_TOOLWINDOW keeps the window off the taskbar and WS_EX_APPWINDOW puts it there; exactly
  // one of the two is set.
  if (c.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  if (c.always_on_top) ex_style |= WS_EX_TOPMOST;
  if (!c.skip_taskbar) ex_style |= WS_EX_APPWINDOW;

  // Without a brush, WM_ERASEBKGND fills with black. A transparent window gets no brush even when
  // a colour is configured.
  if (c.background && !c.transparent) {
    frame->background_.reset(::CreateSolidBrush(RGB(c.background->r, c.background->g, c.background->b)));
  }

  RECT work;
  double scale;
  primary_monitor(work, scale);
  RECT r = initial_frame_rect(c, work, scale, POINT{CW_USEDEFAULT, CW_USEDEFAULT});
  // A frameless window's client area is the whole window, so its configured size is used as it
  // stands.
  if (c.decorations) {
    // The configured size is the client area's.
    RECT outer{0, 0, r.right - r.left, r.bottom - r.top};
    ::AdjustWindowRectExForDpi(&outer, style, FALSE, ex_style, static_cast<UINT>(std::lround(scale * 96)));
    // Left and top stay put, so the outer window, not the client area, starts at the configured
    // point.
    r.right = r.left + (outer.right - outer.left);
    r.bottom = r.top + (outer.bottom - outer.top);
  }
  // With neither a full position nor centring, the system picks the place and only the size is
  // used.
  const bool system_place = !(c.x && c.y) && !c.centered;
  std::wstring title = wide_from_utf8(c.title);
  HWND hwnd = ::CreateWindowExW(ex_style, WINDOW_CLASS, title.c_str(), style,
                                system_place ? CW_USEDEFAULT : r.left, system_place ? CW_USEDEFAULT : r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, frame.get());
  if (!hwnd) return make_error("cannot create the window: " + windows_error_text(::GetLastError()));
  if (!c.decorations && c.shadow) {
    // A one-pixel frame margin gives a frameless window the system's shadow.
    MARGINS margins{0, 0, 1, 0};
    ::DwmExtendFrameIntoClientArea(hwnd, &margins);
  }
  // Make the client area cover the frame now that the window exists.
  ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The window has no WS_VISIBLE, so it stays hidden until show().
  return frame;
}

ShellFrame::~ShellFrame() {
  // Clearing the pointer first sends every message during DestroyWindow straight to
  // DefWindowProcW, so neither handle nor on_destroyed runs on an object being destroyed.
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    HWND h = hwnd_;
    hwnd_ = nullptr;
    ::DestroyWindow(h);
  }
}

// At 144 DPI the 5-pixel band becomes 8.
int ShellFrame::band() const { return scaled(RESIZE_BAND, dpi_scale(::GetDpiForWindow(hwnd_))); }

RECT ShellFrame::content_rect() const {
  RECT r{};
  ::GetClientRect(hwnd_, &r);
  // This matches frameless_hit_test: the band is left uncovered only when it resizes the window.
  if (frameless() && config_.resizable && !::IsZoomed(hwnd_)) {
    const int b = band();
    r.left += b;
    r.top += b;
    r.right -= b;
    r.bottom -= b;
    // A window narrower than two bands yields an empty rectangle rather than an inverted one.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
  }
  return r;
}

void ShellFrame::show() {
  if (!shown_once_) {
    shown_once_ = true;
    ::ShowWindow(hwnd_, config_.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    return;
  }
  // Showing again leaves the focus where it is (focus() gives it), and keeps
  // a maximised window maximised, which SW_SHOWNOACTIVATE would restore.
  ::ShowWindow(hwnd_, SW_SHOWNA);
}

void ShellFrame::hide() { ::ShowWindow(hwnd_, SW_HIDE); }

void ShellFrame::unminimize() {
  if (::IsIconic(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
}

void ShellFrame::focus() {
  ::SetForegroundWindow(hwnd_);
  ::SetFocus(hwnd_);
}

void ShellFrame::minimize() { ::ShowWindow(hwnd_, SW_MINIMIZE); }

void ShellFrame::toggle_maximize() {
  // A non-resizable window is never maximised or restored from here.
  if (!config_.resizable) return;
  ::ShowWindow(hwnd_, ::IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

// SendMessageW is synchronous; DefWindowProcW treats HTCAPTION as a press on a title bar and runs
// the move loop before it returns.
void ShellFrame::start_drag() {
  // The press went to the web view; hand the held button to the system's move loop.
  ::ReleaseCapture();
  ::SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

// Posting lets the close run later from the message loop, through WM_CLOSE and on_close.
void ShellFrame::request_close() { ::PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

LRESULT CALLBACK ShellFrame::window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* frame = static_cast<ShellFrame*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    frame->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
  }
  auto* frame = reinterpret_cast<ShellFrame*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages before WM_NCCREATE, and after WM_NCDESTROY or the destructor, have no frame and get
  // default handling.
  if (!frame) return ::DefWindowProcW(hwnd, msg, wp, lp);
  return frame->handle(msg, wp, lp);
}

LRESULT ShellFrame::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCCALCSIZE:
      // A non-zero wp means lp holds NCCALCSIZE_PARAMS; returning 0 with rgrc[0] unchanged makes
      // the client area the whole window rectangle.
      if (frameless() && wp) {
        // The whole window is client area; a maximised window would reach
        // past the monitor by its frame, so it keeps to the work area.
        if (::IsZoomed(hwnd_)) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
          HMONITOR monitor = ::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
          MONITORINFO info{};
          info.cbSize = sizeof info;
          if (monitor && ::GetMonitorInfoW(monitor, &info)) params->rgrc[0] = info.rcWork;
        }
        return 0;
      }
      break;
    case WM_NCHITTEST:
      if (frameless()) {
        RECT w{};
        ::GetWindowRect(hwnd_, &w);
        // GET_X_LPARAM and GET_Y_LPARAM keep the sign of screen coordinates on monitors left of or
        // above the primary one.
        return frameless_hit_test(w, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, band(), config_.resizable,
                                  ::IsZoomed(hwnd_) != FALSE);
      }
      break;
    case WM_NCACTIVATE:
      // No frame to repaint: activate as usual without drawing one.
      if (frameless()) return ::DefWindowProcW(hwnd_, msg, wp, -1);
      break;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lp);
      const double s = dpi_scale(::GetDpiForWindow(hwnd_));
      // The minimum sizes are logical and are scaled to the window's current DPI, so they hold
      // after it moves between monitors.
      if (config_.min_width) info->ptMinTrackSize.x = scaled(*config_.min_width, s);
      if (config_.min_height) info->ptMinTrackSize.y = scaled(*config_.min_height, s);
      if (!config_.resizable) {
        info->ptMinTrackSize = info->ptMaxTrackSize = POINT{scaled(config_.width, s), scaled(config_.height, s)};
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // lp points at the rectangle Windows suggests for the new DPI; applying it rescales the
      // window and brings a WM_SIZE with the new content rectangle.
      const RECT* suggested = reinterpret_cast<RECT*>(lp);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // Minimising is skipped, so the web view keeps its last real rectangle.
      if (events_.on_content_resized && wp != SIZE_MINIMIZED) events_.on_content_resized(content_rect());
      ::InvalidateRect(hwnd_, nullptr, TRUE);
      break;
    case WM_ERASEBKGND: {
      RECT r{};
      ::GetClientRect(hwnd_, &r);
      ::FillRect(reinterpret_cast<HDC>(wp), &r,
                 background_ ? background_.get() : static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
      // Returning 1 reports the background as erased.
      return 1;
    }
    case WM_CLOSE:
      // When on_close is missing or returns false, the window is destroyed.
      if (events_.on_close && events_.on_close()) return 0;
      ::DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      if (events_.on_destroyed) events_.on_destroyed();
      break;
    case WM_NCDESTROY: {
      // hwnd_ is cleared before the final DefWindowProcW call, which still needs the handle, so a
      // copy is kept.
      HWND h = hwnd_;
      ::SetWindowLongPtrW(h, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return ::DefWindowProcW(h, msg, wp, lp);
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace kavelo::win_backend
