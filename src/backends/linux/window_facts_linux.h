#pragma once
// What the X server has told one connection about the root and a few
// windows it watches, kept current from the events the server sends about
// them: asked again, a fact costs no round trip. A fact is read once its
// window is watched (so that no change after the read goes unheard) and
// forgotten when an event says it may have changed; a watched window that
// is destroyed is forgotten whole, so an id the server hands out again
// starts with no facts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/display_linux.h"

namespace kavelo::linux_backend {

// The properties that facts are read from.
enum class WatchedProperty { title, class_name, pid, wm_state, active_window, other };

// One event from the server, reduced to what the facts depend on.
struct FactEvent {
  enum class Kind { destroyed, unmapped, reparented, configured, property, focus };
  Kind kind = Kind::focus;
  Window window = 0;
  WatchedProperty property = WatchedProperty::other;  // of a property event
  int width = 0, height = 0;                          // of a configured one
};

struct WindowSize {
  int width = 0, height = 0;
  bool operator==(const WindowSize&) const = default;
};

// What is known of one watched window; none: not read (or changed since).
struct WindowFacts {
  std::optional<Window> top;  // the top-level window that holds it
  std::optional<std::uint32_t> pid;
  std::optional<std::string> class_name;
  std::optional<std::string> title;
  std::optional<WindowSize> size;
};

class WatchedWindows {
 public:
  explicit WatchedWindows(std::size_t capacity) : capacity_(capacity) {}

  // The facts of a watched window, which counts as just used; null when it
  // is not watched. Valid until the next add or apply.
  WindowFacts* find(Window w);
  // Starts keeping facts of `w` (none known yet). When that makes one too
  // many, the least recently used window is dropped and returned: its events
  // are no longer wanted.
  std::optional<Window> add(Window w);
  void apply(const FactEvent& e);

  // The root's _NET_ACTIVE_WINDOW: not read (none), absent (an empty inner
  // value), or the window it names (0 when it names none).
  std::optional<std::optional<Window>> active_window;
  // The input focus: not known (none), or its window (0: no window, for
  // None, PointerRoot and the root). A focus window is known only while it
  // is watched, since only then does its losing the focus reach us.
  std::optional<Window> focus;

 private:
  struct Entry {
    Window window = 0;
    std::uint64_t used = 0;
    WindowFacts facts;
  };
  // A window gone or no longer watched: nothing may lead to it any more.
  void forget(Window w);
  void forget_tops();

  std::size_t capacity_;
  std::uint64_t clock_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace kavelo::linux_backend
