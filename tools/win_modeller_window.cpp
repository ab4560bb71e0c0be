/*
 * Paints a mock modelling-program window with GDI: dark side panels, menu bar, toolbar and status
 * bar around a gradient viewport with a small house. create_window computes the layout once from
 * the client size into g_layout, which both window procedures read, and can put the viewport in
 * its own child window. Each procedure paints either through BeginPaint or into the device context
 * handed over with WM_PRINT or WM_PRINTCLIENT, so window captures match the screen.
 */
#include "win_modeller_window.h"

namespace win_modeller {
namespace {

struct Layout {
  Box left, line_l, right, line_r, menu, line1, toolbar, line2, line3, status, view;
};

// The left panel is 220 px wide and the right one 260 px, each edged by a 2 px line; bars fill the
// middle column. For 1280x800, mid_r is 1018 and the view is {222, 66, 1018, 774}.
Layout layout_for(int width, int height) {
  const int mid_l = 222, mid_r = width - 262;
  return Layout{
      {0, 0, 220, height},
      {220, 0, 222, height},
      {width - 260, 0, width, height},
      {width - 262, 0, width - 260, height},
      {mid_l, 0, mid_r, 24},
      {mid_l, 24, mid_r, 26},
      {mid_l, 26, mid_r, 64},
      {mid_l, 64, mid_r, 66},
      {mid_l, height - 26, mid_r, height - 24},
      {mid_l, height - 24, mid_r, height},
      {mid_l, 66, mid_r, height - 26},
  };
}

void fill(HDC dc, COLORREF color, Box b) {
  RECT r{b.left, b.top, b.right, b.bottom};
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &r, brush);
  ::DeleteObject(brush);
}

// The 3D view: a sky-to-ground gradient with a small house in the middle;
// (dx, dy) moves it into the coordinates of the device context.
void paint_viewport(HDC dc, Box v, int dx, int dy) {
  const int h = v.bottom - v.top;
  for (int y = v.top; y < v.bottom; ++y) {
    // t runs from 0 at the top row up to 59 near the bottom. The guard keeps a zero-height view
    // from dividing by zero. For example, t=0 gives RGB(110,130,160) and t=59 gives
    // RGB(139,149,131).
    const int t = (y - v.top) * 60 / (h > 0 ? h : 1);
    fill(dc, RGB(110 + t / 2, 130 + t / 3, 160 - t / 2), Box{v.left - dx, y - dy, v.right - dx, y + 1 - dy});
  }
  const int cx = (v.left + v.right) / 2 - dx, cy = (v.top + v.bottom) / 2 - dy;
  fill(dc, RGB(200, 170, 120), Box{cx - 60, cy - 20, cx + 60, cy + 50});
  fill(dc, RGB(150, 60, 50), Box{cx - 70, cy - 45, cx + 70, cy - 20});
  fill(dc, RGB(80, 110, 150), Box{cx - 40, cy, cx - 15, cy + 25});
  fill(dc, RGB(90, 60, 40), Box{cx + 15, cy + 10, cx + 40, cy + 50});
}

void paint_frame(HDC dc, const Layout& l) {
  const COLORREF line = RGB(20, 20, 20);
  fill(dc, RGB(58, 58, 58), l.left);
  fill(dc, line, l.line_l);
  fill(dc, RGB(58, 58, 58), l.right);
  fill(dc, line, l.line_r);
  fill(dc, RGB(236, 236, 236), l.menu);
  fill(dc, line, l.line1);
  fill(dc, RGB(214, 214, 214), l.toolbar);
  // Buttons are 28 px squares on a 36 px pitch at rows 31 to 59, inside the toolbar's 26 to 64.
  // They stop at the right edge or 400 px in, so at most 11 are drawn.
  for (int bx = l.menu.left + 8; bx + 28 < l.menu.right && bx < l.menu.left + 400; bx += 36) {
    fill(dc, RGB(90, 120, 170), Box{bx, 31, bx + 28, 59});
  }
  fill(dc, line, l.line2);
  fill(dc, line, l.line3);
  fill(dc, RGB(200, 200, 200), l.status);
}

// This state is shared by both window procedures; a second create_window call overwrites it.
Layout g_layout;
bool g_child = false;

// Both windows also paint into a given device context (WM_PRINTCLIENT), as
// well-behaved Win32 windows do, so a window print shows them.
LRESULT CALLBACK viewport_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    // The child's client origin sits at view.left and view.top in the parent, so the view is
    // shifted to start at the child's (0, 0).
    paint_viewport(dc, g_layout.view, g_layout.view.left, g_layout.view.top);
    ::EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_PRINTCLIENT) {
    paint_viewport(reinterpret_cast<HDC>(wp), g_layout.view, g_layout.view.left, g_layout.view.top);
    return 0;
  }
  // Returning 1 reports the background as erased: painting covers every pixel, and the class has
  // no background brush.
  if (msg == WM_ERASEBKGND) return 1;
  return ::DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK main_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(hwnd, &ps);
      paint_frame(dc, g_layout);
      // With a child window, the child draws the viewport; WS_CLIPCHILDREN keeps the frame's
      // painting off it.
      if (!g_child) paint_viewport(dc, g_layout.view, 0, 0);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINT: {
      // As Windows' own default does: the frame, then the client area at its
      // place in the window (Wine's default prints the client area alone).
      HDC dc = reinterpret_cast<HDC>(wp);
      RECT outer{};
      ::GetWindowRect(hwnd, &outer);
      POINT origin{0, 0};
      ::ClientToScreen(hwnd, &origin);
      if ((lp & PRF_NONCLIENT) != 0) {
        // The whole window rectangle, caption and borders included, gets one flat colour.
        fill(dc, RGB(44, 48, 60), Box{0, 0, outer.right - outer.left, outer.bottom - outer.top});
      }
      // The viewport origin is moved by the client area's offset from the window's top-left, so
      // client drawing lands at its place.
      if ((lp & PRF_CLIENT) != 0) {
        POINT old{};
        ::SetViewportOrgEx(dc, origin.x - outer.left, origin.y - outer.top, &old);
        paint_frame(dc, g_layout);
        paint_viewport(dc, g_layout.view, 0, 0);  // a child viewport too: it is ours
        ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
      }
      return 0;
    }
    case WM_PRINTCLIENT: {
      HDC dc = reinterpret_cast<HDC>(wp);
      paint_frame(dc, g_layout);
      if (!g_child) paint_viewport(dc, g_layout.view, 0, 0);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

HWND create_window(const Options& o) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = main_proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"WinModellerFrame";
  ::RegisterClassExW(&wc);
  wc.lpfnWndProc = viewport_proc;
  wc.lpszClassName = L"ViewportRender";
  ::RegisterClassExW(&wc);

  // The given size is the client area's, so the painted layout is exact.
  RECT outer{0, 0, o.width, o.height};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  ::AdjustWindowRectEx(&outer, style, FALSE, 0);
  // The window procedures read these globals once the window exists, so they are set first.
  g_layout = layout_for(o.width, o.height);
  g_child = o.child;
  HWND main = ::CreateWindowExW(0, L"WinModellerFrame", o.title.c_str(), style, o.x, o.y, outer.right - outer.left,
                                outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
  if (main == nullptr) return nullptr;
  if (o.child) {
    const Box& v = g_layout.view;
    ::CreateWindowExW(0, L"ViewportRender", L"Perspective", WS_CHILD | WS_VISIBLE, v.left, v.top, v.right - v.left,
                      v.bottom - v.top, main, nullptr, instance, nullptr);
  }
  ::ShowWindow(main, o.minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  ::UpdateWindow(main);
  ::SetForegroundWindow(main);
  return main;
}

// This is recomputed from the options, so it matches the painted view only for the options given
// to create_window.
Box viewport(const Options& o) { return layout_for(o.width, o.height).view; }

}  // namespace win_modeller
