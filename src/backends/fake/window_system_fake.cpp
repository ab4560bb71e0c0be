/*
 * An in-memory window system for tests. The setters, add, put, remove and edit change plain
 * records under one mutex, and the overridden queries read them back under that same mutex.
 * Windows live in a map keyed by id. A separate vector keeps the order in which each id was first
 * inserted, and child_windows and top_level_windows walk that vector. Each id-taking query answers
 * an unknown id as a failed lookup (nullopt, 0, an empty string or false) rather than throwing.
 */
#include "backends/fake/window_system_fake.h"

#include <algorithm>

namespace kavelo::fake_backend {

using platform::WindowId;

// Unlike the FakeWindow defaults (no client rectangle, dpi 0), the client area here equals the
// rectangle and dpi is 96.
FakeWindow program_window(std::uint32_t pid, std::string class_name, std::string title, Rect rect,
                          std::optional<WindowId> parent) {
  FakeWindow w;
  w.pid = pid;
  w.class_name = std::move(class_name);
  w.title = std::move(title);
  w.rect = rect;
  w.client = rect;
  w.dpi = 96;
  w.parent = parent;
  return w;
}

WindowId FakeWindowSystem::add(FakeWindow window) {
  std::lock_guard lock(mutex_);
  while (windows_.count(next_id_) != 0) ++next_id_;  // a put may have taken it
  // next_id_ starts at 0x1000 and only grows, so the loop above matters only for ids that put
  // chose at or above it.
  const WindowId id = next_id_++;
  windows_.emplace(id, std::move(window));
  order_.push_back(id);
  return id;
}

void FakeWindowSystem::put(WindowId id, FakeWindow window) {
  std::lock_guard lock(mutex_);
  // insert_or_assign reports true only for a new id, so a replaced window keeps its first place in
  // order_ and is never listed twice.
  if (windows_.insert_or_assign(id, std::move(window)).second) order_.push_back(id);
}

void FakeWindowSystem::remove(WindowId w) {
  std::lock_guard lock(mutex_);
  windows_.erase(w);
  // Children of a removed window keep its id as their parent. root_window then stops at the child,
  // and top_level_windows still leaves the child out because its parent is set.
  std::erase(order_, w);
}

void FakeWindowSystem::set_foreground(std::optional<WindowId> w) {
  std::lock_guard lock(mutex_);
  foreground_ = w;
}
void FakeWindowSystem::set_cursor(std::optional<platform::Point> p) {
  std::lock_guard lock(mutex_);
  cursor_ = p;
}
void FakeWindowSystem::set_process_path(std::uint32_t pid, std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  // Clearing the path makes process_image_path answer nullopt for that pid.
  if (path) paths_[pid] = *path;
  else paths_.erase(pid);
}
void FakeWindowSystem::set_monitors(std::vector<platform::Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}
void FakeWindowSystem::set_own_pid(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  own_pid_ = pid;
}

int FakeWindowSystem::image_path_reads() const {
  std::lock_guard lock(mutex_);
  return image_path_reads_;
}

// Takes no lock itself: every caller already holds mutex_, and std::mutex is not recursive.
const FakeWindow* FakeWindowSystem::find(WindowId w) const {
  const auto it = windows_.find(w);
  return it == windows_.end() ? nullptr : &it->second;
}

// Depth-first, pre-order, with siblings in creation order. If A is added, then B (child of A), C
// (child of B) and D (child of A), the output for A is B, C, D.
void FakeWindowSystem::descendants(WindowId w, std::vector<WindowId>& out) const {
  for (WindowId id : order_) {
    const FakeWindow* f = find(id);
    if (f && f->parent == w) {
      out.push_back(id);
      descendants(id, out);
    }
  }
}

std::optional<WindowId> FakeWindowSystem::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

// Climbs parent links until a parent that is not registered, and returns the last window found.
// For C→B→A the answer is A; once B is removed, it is C.
std::optional<WindowId> FakeWindowSystem::root_window(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  if (!f) return std::nullopt;
  while (f->parent) {
    const FakeWindow* up = find(*f->parent);
    if (!up) break;
    w = *f->parent;
    f = up;
  }
  return w;
}

bool FakeWindowSystem::is_window(WindowId w) {
  std::lock_guard lock(mutex_);
  return find(w) != nullptr;
}

std::uint32_t FakeWindowSystem::process_id(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  return f ? f->pid : 0;
}

std::optional<std::string> FakeWindowSystem::process_image_path(std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so misses count too.
  ++image_path_reads_;
  const auto it = paths_.find(pid);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

std::string FakeWindowSystem::class_name(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  return f ? f->class_name : std::string();
}

std::string FakeWindowSystem::title(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  return f ? f->title : std::string();
}

std::optional<Rect> FakeWindowSystem::window_rect(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  if (!f) return std::nullopt;
  return f->rect;
}

std::optional<Rect> FakeWindowSystem::client_rect(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  if (!f) return std::nullopt;
  // client is optional itself, so a known window without a client rectangle also answers nullopt.
  return f->client;
}

std::optional<Rect> FakeWindowSystem::frame_bounds(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  if (!f) return std::nullopt;
  // A window with no frame set reports its window rectangle.
  return f->frame.value_or(f->rect);
}

bool FakeWindowSystem::is_visible(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  return f && f->visible;
}

bool FakeWindowSystem::is_minimized(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  return f && f->minimized;
}

std::uint32_t FakeWindowSystem::dpi(WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  return f ? f->dpi : 0;
}

std::vector<WindowId> FakeWindowSystem::child_windows(WindowId w) {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> out;
  descendants(w, out);
  return out;
}

std::vector<WindowId> FakeWindowSystem::top_level_windows() {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> out;
  // Newest first. find cannot return null here, because add, put and remove change order_ and
  // windows_ together.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if (!find(*it)->parent) out.push_back(*it);
  return out;
}

std::optional<platform::Point> FakeWindowSystem::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::vector<platform::Monitor> FakeWindowSystem::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::uint32_t FakeWindowSystem::own_process_id() {
  std::lock_guard lock(mutex_);
  return own_pid_;
}

std::optional<platform::WindowId> FakeWindowSystem::owner(platform::WindowId w) {
  std::lock_guard lock(mutex_);
  const FakeWindow* f = find(w);
  // nullopt means either an unknown window or one with no owner.
  return f ? f->owner : std::nullopt;
}

}  // namespace kavelo::fake_backend
