#pragma once
// The global shortcut on X11 through keybinder (a passive key grab on the root
// window, for every combination of the lock keys).
#include <string>
#include <vector>

#include "platform/shortcut.h"

namespace kavelo::linux_backend {

class LinuxShortcuts : public platform::ShortcutService {
 public:
  void set_handler(Handler handler) override;
  // Must run on the user-interface thread, after GTK is initialised.
  Status register_hotkey(const platform::Hotkey& hotkey) override;
  Status unregister_all() override;

 private:
  struct Binding {
    LinuxShortcuts* self;
    platform::Hotkey hotkey;
    std::string accelerator;
  };
  Handler handler_;
  std::vector<Binding*> bindings_;
  bool initialised_ = false;
};

// The accelerator text for keybinder ("<Ctrl><Alt>g"); empty when the key has
// no X keysym.
std::string accelerator_for(const platform::Hotkey& hotkey);

}  // namespace kavelo::linux_backend
