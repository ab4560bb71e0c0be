#include "backends/linux/window_facts_linux.h"

#include <algorithm>

namespace kavelo::linux_backend {

WindowFacts* WatchedWindows::find(Window w) {
  for (Entry& e : entries_) {
    if (e.window == w) {
      e.used = ++clock_;
      return &e.facts;
    }
  }
  return nullptr;
}

std::optional<Window> WatchedWindows::add(Window w) {
  if (find(w)) return std::nullopt;
  std::optional<Window> dropped;
  if (!entries_.empty() && entries_.size() >= capacity_) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                         [](const Entry& a, const Entry& b) { return a.used < b.used; });
    dropped = oldest->window;
    forget(*dropped);
  }
  entries_.push_back(Entry{w, ++clock_, {}});
  return dropped;
}

void WatchedWindows::forget(Window w) {
  std::erase_if(entries_, [w](const Entry& e) { return e.window == w; });
  for (Entry& e : entries_) {
    if (e.facts.top == w) e.facts.top.reset();
  }
  if (focus == w) focus.reset();
}

// Which window holds another follows from the tree and from where WM_STATE
// is (a window manager's frames hold their clients): any move in the tree
// or of WM_STATE and every such answer is asked again.
void WatchedWindows::forget_tops() {
  for (Entry& e : entries_) e.facts.top.reset();
}

void WatchedWindows::apply(const FactEvent& e) {
  using Kind = FactEvent::Kind;
  switch (e.kind) {
    case Kind::destroyed:
      // Its inferiors went with it, so no other answer led through it.
      forget(e.window);
      return;
    case Kind::unmapped:
      // The focus leaves a window that stops being viewable.
      if (focus == e.window) focus.reset();
      return;
    case Kind::reparented:
      forget_tops();
      return;
    case Kind::focus:
      focus.reset();
      return;
    case Kind::configured:
    case Kind::property:
      break;
  }
  if (e.kind == Kind::property && e.property == WatchedProperty::active_window) active_window.reset();
  if (e.kind == Kind::property && e.property == WatchedProperty::wm_state) forget_tops();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.window == e.window; });
  if (it == entries_.end()) return;
  WindowFacts& f = it->facts;
  if (e.kind == Kind::configured) {
    f.size = WindowSize{e.width, e.height};
    return;
  }
  switch (e.property) {
    case WatchedProperty::title:
      f.title.reset();
      break;
    case WatchedProperty::class_name:
      f.class_name.reset();
      break;
    case WatchedProperty::pid:
      f.pid.reset();
      break;
    case WatchedProperty::wm_state:
    case WatchedProperty::active_window:
    case WatchedProperty::other:
      break;
  }
}

}  // namespace kavelo::linux_backend
