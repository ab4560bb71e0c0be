// A stand-in for a modelling program's main window, for the capture's
// end-to-end tests: side panels, menu bar, toolbar and status bar around a 3D
// viewport, each separated by thin dark lines, painted with plain Xlib and
// repainted on every exposure.
//
// Usage: fake_modeller [--size WxH] [--at X,Y] [--title TEXT] [--class NAME]
//                      [--child] [--minimized]
// Prints "window <id>" and "viewport <left> <top> <right> <bottom>" (window
// pixels, right and bottom exclusive) on standard output once the window is
// mapped, then runs until killed. With --child the viewport is a child window
// of its own, of class "ViewportRender" and named "Perspective". With
// --minimized the window is then iconified the way a window manager does it
// (unmapped, WM_STATE iconic).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Box {
  int left, top, right, bottom;
};

unsigned long rgb(int r, int g, int b) {
  return (static_cast<unsigned long>(r) << 16) | (static_cast<unsigned long>(g) << 8) |
         static_cast<unsigned long>(b);
}

void fill(Display* dpy, Drawable d, GC gc, unsigned long color, Box b) {
  XSetForeground(dpy, gc, color);
  XFillRectangle(dpy, d, gc, b.left, b.top, static_cast<unsigned>(b.right - b.left),
                 static_cast<unsigned>(b.bottom - b.top));
}

// The 3D view: a sky-to-ground gradient with a small house in the middle.
void paint_viewport(Display* dpy, Drawable d, GC gc, Box v) {
  const int h = v.bottom - v.top;
  for (int y = v.top; y < v.bottom; ++y) {
    const int t = (y - v.top) * 60 / (h > 0 ? h : 1);
    fill(dpy, d, gc, rgb(110 + t / 2, 130 + t / 3, 160 - t / 2), Box{v.left, y, v.right, y + 1});
  }
  const int cx = (v.left + v.right) / 2, cy = (v.top + v.bottom) / 2;
  fill(dpy, d, gc, rgb(200, 170, 120), Box{cx - 60, cy - 20, cx + 60, cy + 50});
  fill(dpy, d, gc, rgb(150, 60, 50), Box{cx - 70, cy - 45, cx + 70, cy - 20});
  fill(dpy, d, gc, rgb(80, 110, 150), Box{cx - 40, cy, cx - 15, cy + 25});
  fill(dpy, d, gc, rgb(90, 60, 40), Box{cx + 15, cy + 10, cx + 40, cy + 50});
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1280, height = 800, x = 0, y = 0;
  std::string title = "house.max - Autodesk 3ds Max 2024";
  std::string cls = "3dsmax";
  bool child = false;
  bool minimized = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--size" && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &width, &height);
    } else if (a == "--at" && i + 1 < argc) {
      std::sscanf(argv[++i], "%d,%d", &x, &y);
    } else if (a == "--title" && i + 1 < argc) {
      title = argv[++i];
    } else if (a == "--class" && i + 1 < argc) {
      cls = argv[++i];
    } else if (a == "--child") {
      child = true;
    } else if (a == "--minimized") {
      minimized = true;
    } else {
      std::fprintf(stderr, "fake_modeller: unknown argument %s\n", a.c_str());
      return 2;
    }
  }

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "fake_modeller: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const Window win = XCreateSimpleWindow(dpy, root, x, y, static_cast<unsigned>(width),
                                         static_cast<unsigned>(height), 0, 0, rgb(0, 0, 0));

  XStoreName(dpy, win, title.c_str());
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  XClassHint hint;
  std::string instance = cls;
  hint.res_name = instance.data();
  hint.res_class = cls.data();
  XSetClassHint(dpy, win, &hint);
  const long pid = static_cast<long>(getpid());
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(dpy, win, ExposureMask | StructureNotifyMask);

  // Layout: side panels over the whole height (220 left, 260 right), each
  // behind a dark line; between them a menu bar (24), a toolbar (38), the
  // view and a status bar (24), separated by dark lines.
  const int mid_l = 222, mid_r = width - 262;
  const Box left{0, 0, 220, height};
  const Box line_l{220, 0, 222, height};
  const Box right{width - 260, 0, width, height};
  const Box line_r{width - 262, 0, width - 260, height};
  const Box menu{mid_l, 0, mid_r, 24};
  const Box line1{mid_l, 24, mid_r, 26};
  const Box toolbar{mid_l, 26, mid_r, 64};
  const Box line2{mid_l, 64, mid_r, 66};
  const Box line3{mid_l, height - 26, mid_r, height - 24};
  const Box status{mid_l, height - 24, mid_r, height};
  const Box view{mid_l, 66, mid_r, height - 26};

  const Pixmap canvas = XCreatePixmap(dpy, win, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      static_cast<unsigned>(DefaultDepth(dpy, screen)));
  GC gc = XCreateGC(dpy, canvas, 0, nullptr);
  const unsigned long line = rgb(20, 20, 20);
  fill(dpy, canvas, gc, rgb(58, 58, 58), left);
  fill(dpy, canvas, gc, line, line_l);
  fill(dpy, canvas, gc, rgb(58, 58, 58), right);
  fill(dpy, canvas, gc, line, line_r);
  fill(dpy, canvas, gc, rgb(236, 236, 236), menu);
  fill(dpy, canvas, gc, line, line1);
  fill(dpy, canvas, gc, rgb(214, 214, 214), toolbar);
  for (int bx = mid_l + 8; bx + 28 < mid_r && bx < mid_l + 400; bx += 36) {
    fill(dpy, canvas, gc, rgb(90, 120, 170), Box{bx, 31, bx + 28, 59});
  }
  fill(dpy, canvas, gc, line, line2);
  fill(dpy, canvas, gc, line, line3);
  fill(dpy, canvas, gc, rgb(200, 200, 200), status);
  paint_viewport(dpy, canvas, gc, view);

  Window view_win = None;
  if (child) {
    view_win = XCreateSimpleWindow(dpy, win, view.left, view.top, static_cast<unsigned>(view.right - view.left),
                                   static_cast<unsigned>(view.bottom - view.top), 0, 0, rgb(0, 0, 0));
    XStoreName(dpy, view_win, "Perspective");
    XClassHint view_hint;
    std::string view_class = "ViewportRender";
    view_hint.res_name = view_class.data();
    view_hint.res_class = view_class.data();
    XSetClassHint(dpy, view_win, &view_hint);
    XSelectInput(dpy, view_win, ExposureMask);
    XMapWindow(dpy, view_win);
  }
  XMapWindow(dpy, win);

  bool announced = false;
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == Expose) {
      const auto& e = ev.xexpose;
      const int dx = e.window == view_win ? view.left : 0;
      const int dy = e.window == view_win ? view.top : 0;
      XCopyArea(dpy, canvas, e.window, gc, e.x + dx, e.y + dy, static_cast<unsigned>(e.width),
                static_cast<unsigned>(e.height), e.x, e.y);
      if (!announced && e.count == 0 && e.window == win) {
        announced = true;
        if (minimized) {
          XUnmapWindow(dpy, win);
          const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
          const long state[2] = {IconicState, None};
          XChangeProperty(dpy, win, wm_state, wm_state, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(state), 2);
        }
        XSync(dpy, False);
        std::printf("window %lu\nviewport %d %d %d %d\n", win, view.left, view.top, view.right, view.bottom);
        std::fflush(stdout);
      }
    }
  }
}
