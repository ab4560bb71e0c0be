#pragma once
// The tray icon through libayatana-appindicator (StatusNotifierItem, with the
// library's own fallback to the older system tray).
#include <filesystem>
#include <string>

#include "platform/tray.h"

namespace kavelo::linux_backend {

class LinuxTray : public platform::Tray {
 public:
  // The icon image is written into `icon_dir` (indicators take icons by file).
  explicit LinuxTray(std::filesystem::path icon_dir);
  ~LinuxTray() override;
  Status create(const platform::TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) override;
  // Answers from what is already known, without a call to the session bus:
  // the StatusNotifier watcher is followed from `create` on (until its first
  // answer it counts as present), the old system tray is one selection query.
  bool host_available() override;
  // Hides the indicator (and the fallback icon); the host drops it anyway
  // once the process leaves the session bus.
  void remove() override;

 private:
  std::filesystem::path icon_dir_;
  MenuHandler on_menu_;
  IconHandler on_icon_;
  void* indicator_ = nullptr;
  void* bus_ = nullptr;  // GDBusConnection
  unsigned watch_id_ = 0;
  unsigned tooltip_filter_ = 0;
  bool watcher_known_ = false;
  bool watcher_present_ = false;
};

}  // namespace kavelo::linux_backend
