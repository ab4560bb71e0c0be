/*
 * Each fake records what the program asked of it and fails on demand, through a taken hotkey or a
 * fail flag. Tests use them to feed key presses, menu picks and icon clicks back into the program.
 */
#include "backends/fake/shortcut_fake.h"

#include <algorithm>

namespace kavelo::fake_backend {

void FakeShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status FakeShortcuts::register_hotkey(const platform::Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  if (std::find(taken.begin(), taken.end(), hotkey) != taken.end()) {
    return make_error("another program already uses this shortcut");
  }
  // Registering the same hotkey twice keeps two entries.
  registered_.push_back(hotkey);
  return {};
}

Status FakeShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  registered_.clear();
  return {};
}

std::vector<platform::Hotkey> FakeShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

bool FakeShortcuts::press(const platform::Hotkey& hotkey, platform::ShortcutState state) {
  Handler h;
  {
    std::lock_guard lock(mutex_);
    if (std::find(registered_.begin(), registered_.end(), hotkey) == registered_.end()) return false;
    // The handler is copied under the lock and called after release, so a handler that registers
    // or unregisters shortcuts does not deadlock.
    h = handler_;
  }
  if (h) h(hotkey, state);
  return true;
}

Status FakeTray::create(const platform::TrayConfig& c, MenuHandler on_menu, IconHandler on_icon) {
  if (fail) return make_error("no tray");
  config = c;
  on_menu_ = std::move(on_menu);
  on_icon_ = std::move(on_icon);
  return {};
}

Status FakeUrlOpener::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (fail) return make_error("no browser");
  opened_.push_back(url);
  return {};
}

std::vector<std::string> FakeUrlOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace kavelo::fake_backend
