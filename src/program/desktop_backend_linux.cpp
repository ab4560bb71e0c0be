// The Linux desktop backend: GTK 3 + WebKitGTK window shell, appindicator
// tray, keybinder shortcut, socket single-instance guard, GTK dialogs, GIO
// URL opener, XDG known folders, and X11 for other programs' windows.
#include "program/desktop_backend.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "base/log.h"
#include "backends/linux/dialogs_linux.h"
#include "backends/linux/window_shell_linux.h"
#include "backends/linux/known_folders_linux.h"
#include "backends/linux/credential_store_linux.h"
#include "backends/linux/shortcut_linux.h"
#include "backends/linux/single_instance_linux.h"
#include "backends/linux/tray_linux.h"
#include "backends/linux/url_opener_linux.h"
#include "backends/linux/screen_grabber_linux.h"
#include "backends/linux/webview_environment_linux.h"
#include "backends/linux/window_system_linux.h"
#include "sources/data_dir.h"

namespace kavelo::linux_backend {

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
  // The web process's variables this program set, kept from the programs it starts.
  std::vector<std::string> own_environment_;
};

namespace {

// Machine-bound files of the program (web-view storage, the tray image):
// local application data, else the data folder.
std::filesystem::path local_dir(const LinuxKnownFolders& folders) {
  if (auto local = folders.local_app_data()) return *local / "Kavelo";
  return data_dir(&folders);
}

}  // namespace

void LinuxDesktopBackend::provide_core(Platform& platform) {
  own_environment_ = set_webview_environment();
  platform.folders = &folders_;
  credentials_ = make_secret_credential_store();
  platform.credentials = credentials_.get();
  // Capturing other programs' windows needs an X11 display (XWayland counts);
  // without one the program runs and captures find no target.
  if (auto windows = platform::X11WindowSystem::open(); windows.ok()) {
    windows_ = std::move(*windows);
    grabber_ = std::make_unique<platform::X11ScreenGrabber>();
    platform.windows = windows_.get();
    platform.grabber = grabber_.get();
  } else {
    log_line("No X11 display for capturing windows: " + windows.error_text());
  }
}

Result<platform::SingleInstance*> LinuxDesktopBackend::build_shell(const AppContext& context, AppState& state) {
  ShellOptions options;
  options.files = context.files;
  options.windows = {context.main_window};
  options.allowed_window_ops = context.allowed_window_ops;
  const LinuxKnownFolders* folders = &folders_;
  options.captures_dir = [folders] { return captures_dir(folders); };
  std::filesystem::path local = local_dir(folders_);
  if (!local.empty()) options.webview_data_dir = local / "WebView";
  options.icon_png = context.icon_png;
  if (state.api && state.api->service().development) {
    options.dev_service_url = state.api->service().base_url;
    options.dev_service_ca_file = state.api->service().extra_ca_file;
  }

  auto shell = GtkShell::create(std::move(options));
  if (!shell) return shell.error();
  shell_ = std::move(*shell);
  GtkShell* s = shell_.get();

  tray_ = std::make_unique<LinuxTray>(local.empty() ? local : local / "icons");
  shortcuts_ = std::make_unique<LinuxShortcuts>();
  single_ = std::make_unique<LinuxSingleInstance>(data_dir(folders).string());
  dialogs_ = std::make_unique<LinuxDialogs>([s](std::function<void()> f) { s->post_to_ui(std::move(f)); },
                                            [s] { return s->on_ui_thread(); });
  urls_ = std::make_unique<LinuxUrlOpener>(own_environment_);

  state.platform.shell = s;
  state.platform.app = s;
  state.platform.tray = tray_.get();
  state.platform.shortcuts = shortcuts_.get();
  state.platform.dialogs = dialogs_.get();
  state.platform.urls = urls_.get();
  return static_cast<platform::SingleInstance*>(single_.get());
}

}  // namespace kavelo::linux_backend

namespace kavelo {

std::unique_ptr<DesktopBackend> make_desktop_backend() {
  return std::make_unique<linux_backend::LinuxDesktopBackend>();
}

// What the Linux backend needs is checked by the package manager.
bool backend_can_start(DesktopBackend&) { return true; }

}  // namespace kavelo
