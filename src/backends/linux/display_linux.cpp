#include "backends/linux/display_linux.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace kavelo::linux_backend {
namespace {

// Xlib has one error handler per process. Ours records errors on our own
// connections and hands every other connection's errors (the toolkit's) to
// the handler that was installed before it.
struct ErrorRegistry {
  struct Failure {
    unsigned long serial = 0;  // the failed request
    int code = 0;              // 0: none yet
  };
  std::mutex mutex;
  // The latest error on each of our connections; the server answers
  // requests in order, so it is the one of the latest failed request.
  std::unordered_map<Display*, Failure> last_error;
  XErrorHandler previous = nullptr;
};

ErrorRegistry& registry() {
  static ErrorRegistry r;
  return r;
}

int on_error(Display* dpy, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.last_error.find(dpy);
    if (it != r.last_error.end()) {
      it->second = {event->serial, event->error_code};
      return 0;
    }
    previous = r.previous;
  }
  return previous ? previous(dpy, event) : 0;
}

// (Re)installs our handler; a handler someone set after ours becomes the one
// we chain to.
void install_handler() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  XErrorHandler current = XSetErrorHandler(on_error);
  if (current != on_error) r.previous = current;
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const char* name) {
  XInitThreads();
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return make_error("Can't open the X display.");
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.last_error[dpy] = {};
  }
  install_handler();
  return std::unique_ptr<Connection>(new Connection(dpy));
}

Connection::Connection(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {}

Connection::~Connection() {
  XCloseDisplay(dpy_);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.last_error.erase(dpy_);
}

Atom Connection::atom(const char* name) { return XInternAtom(dpy_, name, False); }

std::optional<std::vector<unsigned long>> Connection::property32(Window w, const char* name, Atom type) {
  ErrorTrap trap(dpy_);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(dpy_, w, atom(name), 0, 1 << 16, False, type, &actual, &format,
                                        &count, &after, &data);
  std::optional<std::vector<unsigned long>> out;
  if (status == Success && !trap.failed() && data && format == 32 && actual != None) {
    // Xlib hands 32-bit items back as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.emplace(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::optional<std::string> Connection::property8(Window w, const char* name, Atom type, Atom* actual_type) {
  ErrorTrap trap(dpy_);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(dpy_, w, atom(name), 0, 1 << 20, False, type, &actual, &format,
                                        &count, &after, &data);
  std::optional<std::string> out;
  if (status == Success && !trap.failed() && data && format == 8 && actual != None) {
    out.emplace(reinterpret_cast<const char*>(data), count);
    if (actual_type) *actual_type = actual;
  }
  if (data) XFree(data);
  return out;
}

// Errors of requests sent before the trap began are not the trap's: they
// are told apart by their serial, with no round trip to the server.
ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy), first_request_(NextRequest(dpy)) {
  install_handler();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.last_error.try_emplace(dpy_);
}

// A request whose reply has come was sent; a flush with nothing to send
// still reads the connection, which costs two system calls.
ErrorTrap::~ErrorTrap() {
  if (LastKnownRequestProcessed(dpy_) + 1 < NextRequest(dpy_)) XFlush(dpy_);
}

bool ErrorTrap::failed() {
  // Once the reply of the latest request has come, every error before it
  // has come too.
  if (LastKnownRequestProcessed(dpy_) + 1 < NextRequest(dpy_)) XSync(dpy_, False);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.last_error.find(dpy_);
  return it != r.last_error.end() && it->second.code != 0 && it->second.serial >= first_request_;
}

std::string text_property_utf8(Display* dpy, const std::string& bytes, Atom type) {
  if (type == XInternAtom(dpy, "UTF8_STRING", False)) return bytes;
  if (type == XA_STRING) {
    std::string out;
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  XTextProperty prop;
  prop.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  prop.encoding = type;
  prop.format = 8;
  prop.nitems = bytes.size();
  char** list = nullptr;
  int count = 0;
  std::string out = bytes;
  if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) >= Success && list) {
    out.clear();
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
  }
  return out;
}

}  // namespace kavelo::linux_backend
