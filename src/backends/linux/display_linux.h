#pragma once
// An Xlib connection of our own, with errors trapped instead of fatal, and
// the property readers the window system and the grabber share.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

// Xlib's own header defines macros (Status, None, True...) that clash with
// ours, so only its opaque types are named here.
struct _XDisplay;

namespace kavelo::linux_backend {

using Display = ::_XDisplay;
using Window = unsigned long;  // XID
using Atom = unsigned long;

// Owns one Display. Errors raised on it never reach the default handler (which
// would end the process); ErrorTrap tells whether a run of requests failed.
class Connection {
 public:
  // `name` null: $DISPLAY.
  static Result<std::unique_ptr<Connection>> open(const char* name = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return dpy_; }
  Window root() const { return root_; }
  Atom atom(const char* name);

  // Property of `w` as 32-bit items (CARDINAL, WINDOW, ATOM...), in host form.
  std::optional<std::vector<unsigned long>> property32(Window w, const char* name, Atom type);
  // Property of `w` as bytes of the given type (AnyPropertyType allowed);
  // `actual_type` receives the type found.
  std::optional<std::string> property8(Window w, const char* name, Atom type, Atom* actual_type = nullptr);

 private:
  explicit Connection(Display* dpy);
  Display* dpy_;
  Window root_;
};

// While alive, errors on the connection are recorded, not fatal. `failed()`
// tells whether a request sent since the trap began failed, first waiting
// for the server to have handled every request sent so far (no round trip
// when a reply has shown that already). The end of the trap sends what is
// still buffered.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed();

 private:
  Display* dpy_;
  unsigned long first_request_;  // serial of the trap's first request
};

// Text of a window-name property in UTF-8 (UTF8_STRING as is, STRING from
// Latin-1, compound text through Xlib's converter).
std::string text_property_utf8(Display* dpy, const std::string& bytes, Atom type);

}  // namespace kavelo::linux_backend
