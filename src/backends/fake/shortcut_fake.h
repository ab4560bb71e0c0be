#pragma once
// Shortcut service, tray and URL opener fakes: they record what the program
// asked for and let a test press keys, pick menu items and click the icon.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/shortcut.h"
#include "platform/tray.h"
#include "platform/url_opener.h"

namespace kavelo::fake_backend {

class FakeShortcuts : public platform::ShortcutService {
 public:
  void set_handler(Handler handler) override;
  Status register_hotkey(const platform::Hotkey& hotkey) override;
  Status unregister_all() override;

  std::vector<platform::Hotkey> registered() const;
  // Keys another program holds: registering them fails.
  std::vector<platform::Hotkey> taken;
  // Fires the handler as the service would for a registered shortcut.
  bool press(const platform::Hotkey& hotkey, platform::ShortcutState state = platform::ShortcutState::Pressed);

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<platform::Hotkey> registered_;
};

class FakeTray : public platform::Tray {
 public:
  Status create(const platform::TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) override;
  std::optional<platform::TrayConfig> config;
  bool fail = false;
  bool host = true;
  bool host_available() override { return host; }
  void remove() override { removed = true; }
  bool removed = false;
  void pick(std::string_view id) { if (on_menu_) on_menu_(id); }
  void icon(platform::TrayIconEvent e) { if (on_icon_) on_icon_(e); }

 private:
  MenuHandler on_menu_;
  IconHandler on_icon_;
};

class FakeUrlOpener : public platform::UrlOpener {
 public:
  Status open(const std::string& url) override;
  std::vector<std::string> opened() const;
  bool fail = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace kavelo::fake_backend
