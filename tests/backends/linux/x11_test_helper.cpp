// Small X11 actions the desktop tests need and no installed tool offers:
//   x11_test_helper tray-owner <seconds>   hold the system-tray selection (a tray host stand-in)
//   x11_test_helper close <window id>      ask a window to close as a window manager would
//   x11_test_helper grab-ctrl-alt-g <seconds>  hold the key grab another program would hold
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x11_test_helper tray-owner <seconds> | close <window id> | grab-ctrl-alt-g <seconds>\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "x11_test_helper: no display\n");
    return 1;
  }
  std::string mode = argv[1];
  if (mode == "close") {
    Window w = std::strtoul(argv[2], nullptr, 0);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
  }
  if (mode == "tray-owner") {
    int seconds = std::atoi(argv[2]);
    Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
    Atom selection = XInternAtom(d, name.c_str(), False);
    XSetSelectionOwner(d, selection, owner, CurrentTime);
    XSync(d, False);
    if (XGetSelectionOwner(d, selection) != owner) {
      std::fprintf(stderr, "x11_test_helper: could not own %s\n", name.c_str());
      return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);  // dock requests are ignored
      }
      usleep(50 * 1000);
    }
    XCloseDisplay(d);
    return 0;
  }
  if (mode == "grab-ctrl-alt-g") {
    int seconds = std::atoi(argv[2]);
    KeyCode g = XKeysymToKeycode(d, XStringToKeysym("g"));
    XGrabKey(d, g, ControlMask | Mod1Mask, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    sleep(static_cast<unsigned>(seconds));
    XCloseDisplay(d);
    return 0;
  }
  std::fprintf(stderr, "x11_test_helper: unknown mode %s\n", mode.c_str());
  return 2;
}
