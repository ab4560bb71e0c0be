#pragma once
// The global shortcut on Windows: RegisterHotKey on a message-only window of
// the user-interface thread. Windows reports only the press (WM_HOTKEY); the
// release is seen by watching the key until it is up.
#include <windows.h>

#include <optional>
#include <vector>

#include "platform/shortcut.h"

namespace kavelo::win_backend {

class WindowsShortcuts : public platform::ShortcutService {
 public:
  WindowsShortcuts() = default;
  ~WindowsShortcuts() override;
  WindowsShortcuts(const WindowsShortcuts&) = delete;
  WindowsShortcuts& operator=(const WindowsShortcuts&) = delete;

  void set_handler(Handler handler) override;
  // Must run on the user-interface thread: the handler runs from its loop.
  Status register_hotkey(const platform::Hotkey& hotkey) override;
  Status unregister_all() override;

 private:
  struct Binding {
    int id;
    UINT key;
    platform::Hotkey hotkey;
  };
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void on_hotkey(int id);
  void on_watch();

  Handler handler_;
  HWND window_ = nullptr;
  std::vector<Binding> bindings_;
  int next_id_ = 1;
  std::optional<Binding> held_;  // pressed and not yet released
};

// The virtual-key code of a canonical key name ("G", "F5", "Space", "-");
// 0 when Windows has none.
UINT virtual_key_for(const std::string& key);

}  // namespace kavelo::win_backend
