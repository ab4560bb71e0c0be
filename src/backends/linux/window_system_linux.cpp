#include "backends/linux/window_system_linux.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>

namespace kavelo::platform {
namespace {

constexpr long ICONIC_STATE = 3;  // WM_STATE value of an iconified window

// What a watched window tells: its end, its moves in the tree, its new
// sizes, its property changes and the focus coming or going.
constexpr long WATCH_MASK = StructureNotifyMask | PropertyChangeMask | FocusChangeMask;

std::vector<Window> children_of(Display* dpy, Window w) {
  Window root = None, parent = None;
  Window* kids = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;  // bottom to top
}

std::optional<Window> parent_of(Display* dpy, Window w) {
  Window root = None, parent = None;
  Window* kids = nullptr;
  unsigned int n = 0;
  const Status ok = XQueryTree(dpy, w, &root, &parent, &kids, &n);
  if (kids) XFree(kids);
  if (!ok) return std::nullopt;
  return parent;
}

}  // namespace

Result<std::unique_ptr<X11WindowSystem>> X11WindowSystem::open(const char* display) {
  auto conn = linux_backend::Connection::open(display);
  if (!conn.ok()) return conn.error();
  return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(std::move(*conn)));
}

bool X11WindowSystem::has_wm_state(unsigned long w) {
  const Atom wm_state = conn_->atom("WM_STATE");
  return conn_->property32(w, "WM_STATE", wm_state).has_value();
}

// The first window carrying WM_STATE below `w`, breadth first.
std::optional<unsigned long> X11WindowSystem::client_below(unsigned long w) {
  Display* dpy = conn_->display();
  std::deque<Window> queue{w};
  for (int visited = 0; !queue.empty() && visited < 4096; ++visited) {
    const Window cur = queue.front();
    queue.pop_front();
    if (has_wm_state(cur)) return cur;
    linux_backend::ErrorTrap trap(dpy);
    for (Window k : children_of(dpy, cur)) queue.push_back(k);
  }
  return std::nullopt;
}

linux_backend::WatchedProperty X11WindowSystem::watched_property(unsigned long atom) {
  using linux_backend::WatchedProperty;
  if (atom == conn_->atom("_NET_WM_NAME") || atom == conn_->atom("WM_NAME")) return WatchedProperty::title;
  if (atom == conn_->atom("WM_CLASS")) return WatchedProperty::class_name;
  if (atom == conn_->atom("_NET_WM_PID")) return WatchedProperty::pid;
  if (atom == conn_->atom("WM_STATE")) return WatchedProperty::wm_state;
  if (atom == conn_->atom("_NET_ACTIVE_WINDOW")) return WatchedProperty::active_window;
  return WatchedProperty::other;
}

// Reads, without waiting, what the server has sent, and keeps what its
// events about the root and the watched windows say.
void X11WindowSystem::take_events_locked() {
  using linux_backend::FactEvent;
  using Kind = FactEvent::Kind;
  Display* dpy = conn_->display();
  while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
    while (XEventsQueued(dpy, QueuedAlready) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      FactEvent e;
      switch (ev.type) {
        case DestroyNotify:
          e = {Kind::destroyed, ev.xdestroywindow.window};
          break;
        case UnmapNotify:
          e = {Kind::unmapped, ev.xunmap.window};
          break;
        case ReparentNotify:
          e = {Kind::reparented, ev.xreparent.window};
          break;
        case ConfigureNotify:
          // A window manager's own notices give other coordinates; the
          // server's give the size.
          if (ev.xconfigure.send_event) continue;
          e = {Kind::configured, ev.xconfigure.window, linux_backend::WatchedProperty::other, ev.xconfigure.width,
               ev.xconfigure.height};
          break;
        case PropertyNotify:
          e = {Kind::property, ev.xproperty.window, watched_property(ev.xproperty.atom)};
          break;
        case FocusIn:
        case FocusOut:
          e = {Kind::focus, ev.xfocus.window};
          break;
        default:
          continue;
      }
      watched_.apply(e);
    }
  }
}

// Starts hearing of `w`'s changes, then reads its size, so that no change
// after the read goes unheard. False when the window is gone.
bool X11WindowSystem::watch_locked(unsigned long w) {
  if (watched_.find(w)) return true;
  Display* dpy = conn_->display();
  XWindowAttributes attrs;
  {
    linux_backend::ErrorTrap trap(dpy);
    XSelectInput(dpy, w, WATCH_MASK);
    if (!XGetWindowAttributes(dpy, w, &attrs) || trap.failed()) return false;
  }
  if (auto dropped = watched_.add(w)) XSelectInput(dpy, *dropped, NoEventMask);
  watched_.find(w)->size = linux_backend::WindowSize{attrs.width, attrs.height};
  return true;
}

linux_backend::WindowFacts* X11WindowSystem::facts_locked(unsigned long w) {
  if (!watched_.find(w)) return nullptr;
  take_events_locked();
  return watched_.find(w);
}

template <class T>
T X11WindowSystem::fact_locked(unsigned long w, std::optional<T> linux_backend::WindowFacts::*fact,
                               T (X11WindowSystem::*read)(unsigned long)) {
  if (auto* facts = facts_locked(w); facts && facts->*fact) return *(facts->*fact);
  T value = (this->*read)(w);
  if (auto* facts = watched_.find(w)) facts->*fact = value;
  return value;
}

// The input focus (0: no window has it). The root hears of the focus coming
// from or going to no window, and a watched window of its losing the focus,
// so a window with the focus is watched and then asked about again, as the
// focus may have moved in between; the answer is kept once it holds.
unsigned long X11WindowSystem::ask_focus_locked() {
  Display* dpy = conn_->display();
  Window focus = None;
  for (int round = 0; round < 3; ++round) {
    int revert = 0;
    {
      linux_backend::ErrorTrap trap(dpy);
      XGetInputFocus(dpy, &focus, &revert);
      if (trap.failed()) return None;
    }
    if (focus == None || focus == PointerRoot || focus == conn_->root()) {
      watched_.focus = None;
      return None;
    }
    if (watched_.find(focus)) {
      watched_.focus = focus;
      return focus;
    }
    if (!watch_locked(focus)) focus = None;  // gone: the focus has moved on
  }
  return focus;  // still moving: asked again next time
}

std::optional<WindowId> X11WindowSystem::foreground_window() {
  std::lock_guard lock(mutex_);
  if (!root_watched_) {
    XSelectInput(conn_->display(), conn_->root(), PropertyChangeMask | FocusChangeMask);
    root_watched_ = true;
  }
  take_events_locked();
  // A window manager that keeps the active window says so, also when no
  // window is active (None): the input focus then is no answer. Only without
  // the property does the focus tell.
  if (!watched_.active_window) {
    auto active = conn_->property32(conn_->root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    watched_.active_window.emplace();
    if (active) watched_.active_window->emplace(active->empty() ? None : (*active)[0]);
  }
  if (const std::optional<Window> active = *watched_.active_window) {
    if (*active == None) return std::nullopt;
    watch_locked(*active);
    return static_cast<WindowId>(*active);
  }
  const Window focus = watched_.focus ? *watched_.focus : ask_focus_locked();
  if (focus == None) return std::nullopt;
  return static_cast<WindowId>(focus);
}

// A watched window's top-level window is kept while neither it nor that
// window moves in the tree or has WM_STATE come or go: the top-level window
// is watched too, and the answer asked for again once it is.
std::optional<WindowId> X11WindowSystem::root_window(WindowId id) {
  std::lock_guard lock(mutex_);
  const Window w = static_cast<Window>(id);
  if (auto* facts = facts_locked(w); facts && facts->top) return static_cast<WindowId>(*facts->top);
  const auto top = top_level_locked(w);
  if (top && watched_.find(w) && (*top == w || (watch_locked(*top) && top_level_locked(w) == top))) {
    if (auto* facts = watched_.find(w)) facts->top = *top;
  }
  if (!top) return std::nullopt;
  return static_cast<WindowId>(*top);
}

std::optional<unsigned long> X11WindowSystem::top_level_locked(unsigned long id) {
  Display* dpy = conn_->display();
  const Window root = conn_->root();
  Window w = static_cast<Window>(id);
  if (w == root) return std::nullopt;
  Window top = w;
  for (int depth = 0; depth < 256; ++depth) {
    if (has_wm_state(w)) return w;
    std::optional<Window> parent;
    {
      linux_backend::ErrorTrap trap(dpy);
      parent = parent_of(dpy, w);
      if (trap.failed()) parent.reset();
    }
    if (!parent) return std::nullopt;
    if (*parent == root || *parent == None) {
      top = w;
      break;
    }
    w = *parent;
  }
  // A window manager's frame holds the program's window below it.
  if (auto client = client_below(top)) return *client;
  return top;
}

bool X11WindowSystem::is_window(WindowId w) {
  std::lock_guard lock(mutex_);
  // A watched window is heard of when it goes.
  if (facts_locked(static_cast<Window>(w))) return true;
  linux_backend::ErrorTrap trap(conn_->display());
  XWindowAttributes attrs;
  const Status ok = XGetWindowAttributes(conn_->display(), static_cast<Window>(w), &attrs);
  return ok && !trap.failed();
}

std::uint32_t X11WindowSystem::process_id(WindowId id) {
  std::lock_guard lock(mutex_);
  return fact_locked(static_cast<Window>(id), &linux_backend::WindowFacts::pid, &X11WindowSystem::process_id_locked);
}

std::uint32_t X11WindowSystem::process_id_locked(unsigned long w) {
  Display* dpy = conn_->display();
  int event_base = 0, error_base = 0;
  if (XResQueryExtension(dpy, &event_base, &error_base)) {
    linux_backend::ErrorTrap trap(dpy);
    XResClientIdSpec spec;
    spec.client = static_cast<XID>(w);
    spec.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue* values = nullptr;
    const Status st = XResQueryClientIds(dpy, 1, &spec, &count, &values);
    pid_t pid = -1;
    if (st == Success && !trap.failed()) {
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
    }
    if (values) XResClientIdsDestroy(count, values);
    if (pid > 0) return static_cast<std::uint32_t>(pid);
  }
  if (auto p = conn_->property32(static_cast<Window>(w), "_NET_WM_PID", XA_CARDINAL); p && !p->empty()) {
    return static_cast<std::uint32_t>((*p)[0]);
  }
  return 0;
}

std::optional<std::string> X11WindowSystem::process_image_path(std::uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

std::string X11WindowSystem::class_name(WindowId id) {
  std::lock_guard lock(mutex_);
  return fact_locked(static_cast<Window>(id), &linux_backend::WindowFacts::class_name,
                     &X11WindowSystem::class_name_locked);
}

std::string X11WindowSystem::class_name_locked(unsigned long w) {
  auto bytes = conn_->property8(static_cast<Window>(w), "WM_CLASS", XA_STRING);
  if (!bytes) return {};
  // "instance\0class\0": the class is the second string.
  const auto first = bytes->find('\0');
  if (first == std::string::npos) return {};
  const auto rest = bytes->substr(first + 1);
  return rest.substr(0, rest.find('\0'));
}

std::string X11WindowSystem::title(WindowId id) {
  std::lock_guard lock(mutex_);
  return fact_locked(static_cast<Window>(id), &linux_backend::WindowFacts::title, &X11WindowSystem::title_locked);
}

std::string X11WindowSystem::title_locked(unsigned long w) {
  const Atom utf8 = conn_->atom("UTF8_STRING");
  if (auto name = conn_->property8(static_cast<Window>(w), "_NET_WM_NAME", utf8)) return *name;
  Atom type = None;
  if (auto name = conn_->property8(static_cast<Window>(w), "WM_NAME", AnyPropertyType, &type)) {
    return linux_backend::text_property_utf8(conn_->display(), *name, type);
  }
  return {};
}

std::optional<Rect> X11WindowSystem::rect_locked(unsigned long w) {
  Display* dpy = conn_->display();
  linux_backend::ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(dpy, w, &attrs) || trap.failed()) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  if (!XTranslateCoordinates(dpy, w, conn_->root(), 0, 0, &x, &y, &child) || trap.failed()) return std::nullopt;
  return Rect{x, y, x + attrs.width, y + attrs.height};
}

std::optional<Rect> X11WindowSystem::window_rect(WindowId w) {
  std::lock_guard lock(mutex_);
  return rect_locked(static_cast<Window>(w));
}

// X11 windows have no frame of their own: the window manager's decorations
// live in a separate parent window, so the client area is the whole window.
std::optional<Rect> X11WindowSystem::client_rect(WindowId w) { return window_rect(w); }

std::optional<Rect> X11WindowSystem::frame_bounds(WindowId w) {
  std::lock_guard lock(mutex_);
  auto rect = rect_locked(static_cast<Window>(w));
  if (!rect) return rect;
  // Client-side decorations draw shadows inside the window; the toolkit says
  // how wide they are (left, right, top, bottom).
  auto ext = conn_->property32(static_cast<Window>(w), "_GTK_FRAME_EXTENTS", XA_CARDINAL);
  if (ext && ext->size() == 4) {
    Rect inner{rect->left + static_cast<std::int32_t>((*ext)[0]), rect->top + static_cast<std::int32_t>((*ext)[2]),
               rect->right - static_cast<std::int32_t>((*ext)[1]),
               rect->bottom - static_cast<std::int32_t>((*ext)[3])};
    const bool inward = std::all_of(ext->begin(), ext->end(),
                                    [](unsigned long v) { return static_cast<std::int32_t>(v) >= 0; });
    if (inward && inner.right > inner.left && inner.bottom > inner.top) return inner;
  }
  return rect;
}

bool X11WindowSystem::is_visible(WindowId w) {
  std::lock_guard lock(mutex_);
  linux_backend::ErrorTrap trap(conn_->display());
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(conn_->display(), static_cast<Window>(w), &attrs) || trap.failed()) return false;
  return attrs.map_state == IsViewable;
}

bool X11WindowSystem::is_minimized(WindowId w) {
  std::lock_guard lock(mutex_);
  const Window win = static_cast<Window>(w);
  const Atom wm_state = conn_->atom("WM_STATE");
  if (auto st = conn_->property32(win, "WM_STATE", wm_state); st && !st->empty() && (*st)[0] == ICONIC_STATE) {
    return true;
  }
  if (auto states = conn_->property32(win, "_NET_WM_STATE", XA_ATOM)) {
    const Atom hidden = conn_->atom("_NET_WM_STATE_HIDDEN");
    return std::find(states->begin(), states->end(), hidden) != states->end();
  }
  return false;
}

// A dialog or tool window names the window it belongs to in WM_TRANSIENT_FOR.
std::optional<WindowId> X11WindowSystem::owner(WindowId w) {
  std::lock_guard lock(mutex_);
  auto owner = conn_->property32(static_cast<Window>(w), "WM_TRANSIENT_FOR", XA_WINDOW);
  if (!owner || owner->empty() || (*owner)[0] == 0) return std::nullopt;
  return static_cast<WindowId>((*owner)[0]);
}

std::optional<std::uint32_t> X11WindowSystem::xft_dpi_locked() {
  auto db = conn_->property8(conn_->root(), "RESOURCE_MANAGER", XA_STRING);
  if (!db) return std::nullopt;
  const std::string key = "Xft.dpi:";
  const auto pos = db->find(key);
  if (pos == std::string::npos || (pos != 0 && (*db)[pos - 1] != '\n')) return std::nullopt;
  const double v = std::strtod(db->c_str() + pos + key.size(), nullptr);
  if (!(v > 0 && v < 10000)) return std::nullopt;
  return static_cast<std::uint32_t>(std::lround(v));
}

std::uint32_t X11WindowSystem::dpi(WindowId) {
  std::lock_guard lock(mutex_);
  return xft_dpi_locked().value_or(0);
}

std::vector<WindowId> X11WindowSystem::child_windows(WindowId w) {
  std::lock_guard lock(mutex_);
  Display* dpy = conn_->display();
  std::vector<WindowId> out;
  // Depth first, front-most first at every level.
  std::vector<Window> stack;
  {
    linux_backend::ErrorTrap trap(dpy);
    stack = children_of(dpy, static_cast<Window>(w));
  }
  while (!stack.empty() && out.size() < 65536) {
    const Window cur = stack.back();
    stack.pop_back();
    out.push_back(static_cast<WindowId>(cur));
    linux_backend::ErrorTrap trap(dpy);
    for (Window k : children_of(dpy, cur)) stack.push_back(k);
  }
  return out;
}

std::vector<WindowId> X11WindowSystem::top_level_windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> out;
  if (auto list = conn_->property32(conn_->root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
    for (auto it = list->rbegin(); it != list->rend(); ++it) out.push_back(static_cast<WindowId>(*it));
    return out;
  }
  Display* dpy = conn_->display();
  std::vector<Window> tops;
  {
    linux_backend::ErrorTrap trap(dpy);
    tops = children_of(dpy, conn_->root());
  }
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    XWindowAttributes attrs;
    bool viewable = false;
    {
      linux_backend::ErrorTrap trap(dpy);
      viewable = XGetWindowAttributes(dpy, *it, &attrs) && !trap.failed() && attrs.map_state == IsViewable &&
                 !attrs.override_redirect;
    }
    if (!viewable) continue;
    out.push_back(static_cast<WindowId>(client_below(*it).value_or(*it)));
  }
  return out;
}

std::optional<Point> X11WindowSystem::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_locked();
}

// Asked relative to a watched window, the pointer's place gives the
// window's origin as well; its size is kept from the server's notices.
CursorAndRect X11WindowSystem::cursor_and_window_rect(WindowId id) {
  std::lock_guard lock(mutex_);
  const Window w = static_cast<Window>(id);
  const auto* facts = facts_locked(w);
  if (!facts || !facts->size) return {cursor_locked(), rect_locked(w)};
  const auto size = *facts->size;
  Display* dpy = conn_->display();
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  bool same_screen = false, failed = false;
  {
    linux_backend::ErrorTrap trap(dpy);
    same_screen = XQueryPointer(dpy, w, &root, &child, &rx, &ry, &wx, &wy, &mask);
    failed = trap.failed();
  }
  // Gone meanwhile, or the pointer on another screen: each asked by itself.
  if (failed || !same_screen) return {cursor_locked(), rect_locked(w)};
  const int left = rx - wx, top = ry - wy;
  return {Point{rx, ry}, Rect{left, top, left + size.width, top + size.height}};
}

std::optional<Point> X11WindowSystem::cursor_locked() {
  Display* dpy = conn_->display();
  linux_backend::ErrorTrap trap(dpy);
  Window root = None, child = None;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy, conn_->root(), &root, &child, &rx, &ry, &wx, &wy, &mask) || trap.failed()) {
    return std::nullopt;
  }
  return Point{rx, ry};
}

std::vector<Monitor> X11WindowSystem::monitors() {
  std::lock_guard lock(mutex_);
  Display* dpy = conn_->display();
  const float scale = static_cast<float>(xft_dpi_locked().value_or(96)) / 96.0f;
  std::optional<Rect> work;
  if (auto wa = conn_->property32(conn_->root(), "_NET_WORKAREA", XA_CARDINAL); wa && wa->size() >= 4) {
    const auto x = static_cast<std::int32_t>((*wa)[0]), y = static_cast<std::int32_t>((*wa)[1]);
    work = Rect{x, y, x + static_cast<std::int32_t>((*wa)[2]), y + static_cast<std::int32_t>((*wa)[3])};
  }
  std::vector<Monitor> out;
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(dpy, &event_base, &error_base)) {
    linux_backend::ErrorTrap trap(dpy);
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(dpy, conn_->root(), True, &n);
    if (info && !trap.failed()) {
      for (int i = 0; i < n; ++i) {
        Monitor m;
        m.bounds = Rect{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
        m.work_area = work ? intersect(m.bounds, *work) : m.bounds;
        if (m.work_area.right <= m.work_area.left || m.work_area.bottom <= m.work_area.top) m.work_area = m.bounds;
        m.scale = scale;
        m.primary = info[i].primary != 0;
        out.push_back(m);
      }
    }
    if (info) XRRFreeMonitors(info);
  }
  if (out.empty()) {
    const int screen = DefaultScreen(dpy);
    Monitor m;
    m.bounds = Rect{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
    m.work_area = work ? intersect(m.bounds, *work) : m.bounds;
    m.scale = scale;
    m.primary = true;
    out.push_back(m);
  }
  if (std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; })) out.front().primary = true;
  return out;
}

std::uint32_t X11WindowSystem::own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace kavelo::platform
