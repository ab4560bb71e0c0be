#pragma once
// The tray icon through libayatana-appindicator (StatusNotifierItem, with the
// library's own fallback to the older system tray).
#include <filesystem>

#include "platform/tray.h"

namespace kavelo::linux_platform {

class LinuxTray : public platform::Tray {
 public:
  // The icon image is written into `icon_dir` (indicators take icons by file).
  explicit LinuxTray(std::filesystem::path icon_dir);
  Status create(const platform::TrayConfig& config, MenuHandler on_menu, IconHandler on_icon) override;
  bool host_available() override;

 private:
  std::filesystem::path icon_dir_;
  MenuHandler on_menu_;
  IconHandler on_icon_;
  void* indicator_ = nullptr;
};

}  // namespace kavelo::linux_platform
