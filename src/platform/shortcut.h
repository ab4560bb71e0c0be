#pragma once
// The global-shortcut service: one handler for every shortcut the program
// registers, called on the user-interface thread.
#include <functional>
#include <string>

#include "base/result.h"

namespace kavelo::platform {

// A parsed shortcut: modifiers and one key. `key` is a canonical key name:
// "A".."Z", "0".."9", "F1".."F24", a named key such as "Space", "Enter",
// "ArrowUp", "PageDown", "Numpad5", or one punctuation character such as "-".
struct Hotkey {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;
  bool operator==(const Hotkey&) const = default;
};

enum class ShortcutState { Pressed, Released };

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  using Handler = std::function<void(const Hotkey&, ShortcutState)>;
  virtual void set_handler(Handler handler) = 0;
  // Fails with the service's reason, e.g. when another program holds the keys.
  virtual Status register_hotkey(const Hotkey& hotkey) = 0;
  virtual Status unregister_all() = 0;
};

}  // namespace kavelo::platform
