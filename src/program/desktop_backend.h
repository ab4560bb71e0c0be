#pragma once
// The Linux desktop backend: GTK 3 + WebKitGTK window shell, appindicator
// tray, keybinder shortcut, socket single-instance guard, GTK dialogs, GIO
// URL opener, XDG known folders, and X11 for other programs' windows.
#include <memory>

#include "app/startup.h"
#include "platform/linux/dialogs_linux.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/known_folders_linux.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/linux/shortcut_linux.h"
#include "platform/linux/single_instance_linux.h"
#include "platform/linux/tray_linux.h"
#include "platform/linux/url_opener_linux.h"
#include "platform/linux/x11_screen_grabber.h"
#include "platform/linux/x11_window_system.h"

namespace kavelo::linux_platform {

class LinuxDesktopBackend : public DesktopBackend {
 public:
  void provide_core(Platform& platform) override;
  Result<platform::SingleInstance*> build_shell(const AppContext& context, AppState& state) override;

 private:
  LinuxKnownFolders folders_;
  std::unique_ptr<platform::CredentialStore> credentials_;
  std::unique_ptr<platform::X11WindowSystem> windows_;
  std::unique_ptr<platform::X11ScreenGrabber> grabber_;
  std::unique_ptr<GtkShell> shell_;
  std::unique_ptr<LinuxTray> tray_;
  std::unique_ptr<LinuxShortcuts> shortcuts_;
  std::unique_ptr<LinuxSingleInstance> single_;
  std::unique_ptr<LinuxDialogs> dialogs_;
  std::unique_ptr<LinuxUrlOpener> urls_;
};

}  // namespace kavelo::linux_platform
