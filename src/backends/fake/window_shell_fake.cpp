/*
 * Windows are records in a map keyed by label, and calls are logged in ops_ under one mutex.
 * Operations on an unknown label fail with "no window <label>" after being logged. run does not
 * loop: it calls on_ready, then while_running, and returns the code quit stored, or 0.
 */
#include "backends/fake/window_shell_fake.h"

namespace kavelo::fake_backend {

namespace {
Status no_window(std::string_view label) { return make_error("no window " + std::string(label)); }
}  // namespace

bool FakeWindowShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

Status FakeWindowShell::create_window(const platform::WindowConfig& config) {
  std::lock_guard lock(mutex_);
  ops_.push_back("create " + config.label);
  // The create is logged before the duplicate check, so a refused duplicate still shows in
  // operations().
  if (windows_.count(config.label)) return make_error("a window " + config.label + " exists already");
  Window w;
  w.config = config;
  w.visible = config.visible;
  // A window created hidden is not focused, even when its config asks for focus.
  w.focused = config.focused && config.visible;
  windows_.emplace(config.label, std::move(w));
  return {};
}

// Each generated method locks, logs "<name> <label>" with the stringized name, looks up the window
// and applies body to it.
#define FAKE_OP(name, body)                                      \
  Status FakeWindowShell::name(std::string_view label) {         \
    std::lock_guard lock(mutex_);                                \
    ops_.push_back(#name " " + std::string(label));              \
    auto it = windows_.find(label);                              \
    if (it == windows_.end()) return no_window(label);           \
    Window& w = it->second;                                      \
    body;                                                        \
    return {};                                                   \
  }

FAKE_OP(show, w.visible = true)
FAKE_OP(hide, w.visible = false; w.focused = false)
FAKE_OP(unminimize, w.minimized = false)
FAKE_OP(focus, w.focused = true)
#undef FAKE_OP

Status FakeWindowShell::set_close_handler(std::string_view label, std::function<bool()> on_close) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.on_close = std::move(on_close);
  return {};
}

std::optional<platform::Monitor> FakeWindowShell::primary_monitor() {
  std::lock_guard lock(mutex_);
  for (const auto& m : monitors) {
    // The first monitor marked primary wins; failing that, the first in the list.
    if (m.primary) return m;
  }
  if (!monitors.empty()) return monitors.front();
  return std::nullopt;
}

void FakeWindowShell::set_command_handler(platform::CommandHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

int FakeWindowShell::run(std::function<void()> on_ready) {
  if (on_ready) on_ready();
  if (while_running) while_running();
  // The lock is taken only after while_running, which may itself call quit.
  std::lock_guard lock(mutex_);
  return quit_code_.value_or(0);
}

void FakeWindowShell::quit(int exit_code) {
  std::lock_guard lock(mutex_);
  quit_code_ = exit_code;
}

std::optional<FakeWindowShell::Window> FakeWindowShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakeWindowShell::operations() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

// Unlike the shell operations, minimize is not logged in operations().
void FakeWindowShell::minimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.minimized = true;
}

bool FakeWindowShell::request_close(std::string_view label) {
  std::function<bool()> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    handler = it->second.on_close;
  }
  // The handler is copied out so it can call back into the shell. If it returns true, the close is
  // cancelled: the window stays and false is returned.
  if (handler && handler()) return false;
  std::lock_guard lock(mutex_);
  windows_.erase(std::string(label));
  return true;
}

platform::CommandHandler FakeWindowShell::command_handler() const {
  std::lock_guard lock(mutex_);
  return handler_;
}

std::optional<int> FakeWindowShell::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

}  // namespace kavelo::fake_backend
